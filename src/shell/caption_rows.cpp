/*
 * Gathers each direct-child label whose buddy is also a direct child of `area`. Every caption is
 * sized to the widest caption hint, which is never less than the scaled `narrowest`. Each field
 * then starts after that width and ends at the scaled right edge.
 */
#include "shell/caption_rows.h"

#include <QLabel>
#include <algorithm>
#include <utility>
#include <vector>

#include "shell/design_scale.h"

namespace talvoro {

void LayOutCaptionRows(QWidget* area, int left, int gap, int right, int narrowest) {
    std::vector<std::pair<QLabel*, QWidget*>> rows;
    for (QLabel* caption : area->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (caption->buddy() && caption->buddy()->parentWidget() == area)
            rows.emplace_back(caption, caption->buddy());
    int widest = Scaled(narrowest);
    for (const auto& [caption, field] : rows)
        widest = std::max(widest, caption->sizeHint().width());
    const int fieldLeft = Scaled(left) + widest + Scaled(gap);
    for (const auto& [caption, field] : rows) {
        caption->resize(widest, caption->height());
        // For example, at scale 1 with left 8, gap 6, right 300 and widest 80, fields start at 94
        // and are 206 wide; their y and height are kept.
        field->setGeometry(fieldLeft, field->y(), Scaled(right) - fieldLeft, field->height());
    }
}

}  // namespace talvoro
