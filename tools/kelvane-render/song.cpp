/*
 * Answers tempo and musical-position queries from the song's tempo map, a list of points sorted by
 * seconds. FinishTempoMap must run first so that each point's quarter position is filled in.
 */
#include "song.h"

#include <algorithm>

namespace kelvane::render {

namespace {
// The tempo point in effect at a time (the map is sorted and starts at 0).
const TTempoPoint& PointAt(const std::vector<TTempoPoint>& tempos, double seconds) {
  auto it = std::upper_bound(tempos.begin(), tempos.end(), seconds,
                             [](double s, const TTempoPoint& p) { return s < p.Seconds; });
  // A time before the first point falls back to the first point rather than reading before the
  // start of the list.
  return it == tempos.begin() ? tempos.front() : *(it - 1);
}
}  // namespace

double TSong::TempoAt(double seconds) const {
  if (Tempos.empty()) return 120;
  return PointAt(Tempos, seconds).Bpm;
}

double TSong::QuartersAt(double seconds) const {
  if (Tempos.empty()) return seconds * 2;
  const TTempoPoint& p = PointAt(Tempos, seconds);
  return p.Quarters + (seconds - p.Seconds) * p.Bpm / 60.0;
}

void TSong::FinishTempoMap() {
  if (Tempos.empty() || Tempos.front().Seconds > 0) Tempos.insert(Tempos.begin(), TTempoPoint{0, 0, 120});
  for (size_t i = 1; i < Tempos.size(); ++i) {
    const TTempoPoint& prev = Tempos[i - 1];
    // Each point's quarter position extends the previous point at the previous tempo. For example,
    // 120 BPM held for 2 s adds 4 quarters.
    Tempos[i].Quarters = prev.Quarters + (Tempos[i].Seconds - prev.Seconds) * prev.Bpm / 60.0;
  }
}

}  // namespace kelvane::render
