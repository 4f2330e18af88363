#pragma once

#include <QCheckBox>
#include <QRadioButton>

#include "shell/form_template.h"

// The exit dialog: leave the program or hide it in the notification area, optionally
// without asking again. OK gives result 1 and stores the choice; Cancel and closing give 2.
namespace talvoro {

class TExit_From : public TForm_template {
    Q_OBJECT

  public:
    explicit TExit_From(QWidget* parent = nullptr);

    // Preselects the choice the dialog opens with: exit or hide, and "do not ask again".
    void Prepare(bool exitChosen, bool remember);
    // Offers exit only: where nothing could bring a hidden window back.
    void WithoutHide();
    bool ExitChosen() const { return RzRadioButtonExit->isChecked(); }

    void refreshLanguage();
    void RzBmpButton25Click();
    void RzBmpButton2Click();
    void RzBmpButton10Click() override;

    QRadioButton* RzRadioButtonHide;
    QRadioButton* RzRadioButtonExit;
    QCheckBox* CheckBoxRemember;
    SkinButton* RzBmpButton25;
    SkinButton* RzBmpButton2;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace talvoro
