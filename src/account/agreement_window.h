#pragma once

#include <QPlainTextEdit>

#include "shell/form_template.h"

namespace talvoro {

// The service agreement, shown from the registration window: "同意" closes it with OK,
// "不同意" with Cancel.
class TProtocal_From : public TForm_template {
    Q_OBJECT

  public:
    explicit TProtocal_From(QWidget* parent = nullptr);

    void refreshLanguage();
    void RzBmpButtonAgreeClick() { done(kModalOk); }
    void RzBmpButtonNotAgreeClick() { done(kModalCancel); }

    QPlainTextEdit* RzMemo1 = nullptr;
    SkinButton* RzBmpButtonAgree = nullptr;
    SkinButton* RzBmpButtonNotAgree = nullptr;
};

}  // namespace talvoro
