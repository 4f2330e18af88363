#pragma once

class QWidget;

// Rows of a caption and the field it names (its buddy), captions in a column on the left:
// the fields start right of the widest caption and keep their right edge, so that no caption
// is cut off in any language or at any font. Distances are the design's.
namespace talvoro {

void LayOutCaptionRows(QWidget* area, int left, int gap, int right, int narrowest);

}  // namespace talvoro
