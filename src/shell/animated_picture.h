#pragma once

#include <QString>

class QLabel;
class QMovie;

namespace talvoro {

// Shows the animated picture `file` on `label` at its own pace, each frame decoded once and
// kept. A picture whose frames are all alike comes to rest after its first round: redrawing
// the same picture several times a second keeps an idle program awake for nothing. Returns
// the movie, a child of `label`.
QMovie* PlayAnimatedPicture(QLabel* label, const QString& file);

}  // namespace talvoro
