#pragma once

#include <QListWidget>

#include "protocol/text_helpers.h"
#include "shell/form_template.h"

// Exchanging points for one of the platform's offers, chosen from a single-choice list.
namespace talvoro {

class Tf_duihuan : public TForm_template {
    Q_OBJECT

  public:
    explicit Tf_duihuan(QWidget* parent = nullptr);

    void refreshLanguage();
    // Loads the offers; an answer that is not a success leaves the list empty.
    void FormShow();
    void RzBmpButton32Click();
    void RzBmpButton2Click();

    TITEMPROFILES m_itemprofiles;
    QListWidget* RzCheckListScore;
    SkinButton* RzBmpButton32;
    SkinButton* RzBmpButton2;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace talvoro
