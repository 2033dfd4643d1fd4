#pragma once
// The appearance and navigation commands: theme, zoom, history steps and title bar colour.

namespace tarn {

// The web view zoom factor for a zoom percentage: percent / 100, kept within 0.3 to 2.0.
double bounded_zoom_scale(double percent);

}  // namespace tarn
