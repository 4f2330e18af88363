/*
 * Runs the batch delete window. The combo box lists the seven groups by their list keys, and
 * choosing one fills the left list with that group's contact names. The arrow buttons or a double
 * click move names between the lists. Confirming deletes every contact bearing each name on the
 * right, then closes with OK so the caller rebuilds its tree. refreshLanguage must run after
 * construction, as it fills the combo box and the first list.
 */
#include "contacts/delete_window.h"

#include <QLabel>

#include "contacts/contact_groups.h"
#include "contacts/engine_error.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// Window, label, button and list texts, each bound to the object name given in the constructor.
constexpr TextBinding kDeleteTexts[] = {
    {{"delete", "cation"}, "F_delete"},
    {{"delete", "comb1"}, "FlatComboBox1", TextRole::FieldLabel},
    {{"delete", "btn1"}, "RzBmpButton2"},
    {{"delete", "btn2"}, "RzBmpButton3"},
    {{"access", "GroupContacts"}, "RzListBox1", TextRole::Name},
    {{"access", "ContactsToDelete"}, "RzListBox2", TextRole::Name},
};

// Moves the selected name from one list to the other; an empty or blank name stays.
void MoveSelected(QListWidget* from, QListWidget* to) {
    QListWidgetItem* item = from->currentItem();
    if (!item || item->text().trimmed().isEmpty()) return;
    to->addItem(item->text());
    // The entry is taken out of its list and freed, so a name sits in one list at a time until the
    // group is reloaded.
    delete from->takeItem(from->row(item));
}

}  // namespace

TF_delete::TF_delete(AccountDatabase& database, QWidget* parent)
    : TForm_template(parent), database_(database) {
    setObjectName("F_delete");
    setWindowTitle("批量删除联系人");
    SetDesignClientSize(420, 370);

    auto* label = Make<QLabel>(ClientArea(), "", "请选择分组", {20, 62, 120, 20});
    FlatComboBox1 = Make<QComboBox>(ClientArea(), "FlatComboBox1", {145, 60, 160, 22});
    label->setBuddy(FlatComboBox1);
    RzListBox1 = Make<QListWidget>(ClientArea(), "RzListBox1", {20, 94, 160, 190});
    RzListBox2 = Make<QListWidget>(ClientArea(), "RzListBox2", {240, 94, 160, 190});
    RzBmpButton21 = AddCaptionButton("RzBmpButton21", ">>", 186, 150);
    RzBmpButton4 = AddCaptionButton("RzBmpButton4", "<<", 186, 190);
    for (SkinButton* arrow : {RzBmpButton21, RzBmpButton4})
        arrow->resize(Scaled(QSize(48, 25)));
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "确认删除", 110, 297);
    RzBmpButton3 = AddCaptionButton("RzBmpButton3", "关闭", 235, 297);

    connect(FlatComboBox1, &QComboBox::currentIndexChanged, this, &TF_delete::FlatComboBox1Change);
    connect(RzBmpButton21, &QAbstractButton::clicked, this, &TF_delete::RzBmpButton21Click);
    connect(RzBmpButton4, &QAbstractButton::clicked, this, &TF_delete::RzBmpButton4Click);
    connect(RzListBox1, &QListWidget::itemDoubleClicked, this, &TF_delete::RzListBox1DblClick);
    connect(RzListBox2, &QListWidget::itemDoubleClicked, this, &TF_delete::RzListBox2DblClick);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TF_delete::RzBmpButton2Click);
    connect(RzBmpButton3, &QAbstractButton::clicked, this, &TF_delete::RzBmpButton3Click);
}

void TF_delete::refreshLanguage() {
    ApplyTexts(this, kDeleteTexts);
    {
        // The blocker stops clear, addItem and setCurrentIndex from each calling
        // FlatComboBox1Change; it is called once afterwards, for the first group.
        QSignalBlocker quiet(FlatComboBox1);
        FlatComboBox1->clear();
        for (const ContactGroupDesign& group : kContactGroups)
            FlatComboBox1->addItem(LangText(group.listKey));
        FlatComboBox1->setCurrentIndex(0);
    }
    FlatComboBox1Change();
}

// Names already on the right are listed again: the right list is what will be deleted.
void TF_delete::FlatComboBox1Change() {
    RzListBox1->clear();
    // The combo text is the group name, queried as 类型. A refused select leaves the left list
    // empty.
    SqlOutcome names = SelectGroupNames(database_, FlatComboBox1->currentText());
    if (!Succeeded(names)) return;
    while (names.rows.next()) {
        QString name = names.rows.value(0).toString();
        // Names made only of blanks are left out.
        if (!name.trimmed().isEmpty()) RzListBox1->addItem(name);
    }
}

void TF_delete::RzBmpButton21Click() {
    MoveSelected(RzListBox1, RzListBox2);
}

void TF_delete::RzBmpButton4Click() {
    MoveSelected(RzListBox2, RzListBox1);
}

void TF_delete::RzListBox1DblClick() {
    RzBmpButton21Click();
}

void TF_delete::RzListBox2DblClick() {
    RzBmpButton4Click();
}

void TF_delete::RzBmpButton2Click() {
    // With nothing chosen, only a message appears and the window stays open.
    if (RzListBox2->count() == 0) return ShowMessage(LangText("delete", "msg1"));
    if (!AskOkCancel(LangText("delete", "msg2"))) return;
    for (int i = 0; i < RzListBox2->count(); ++i)
        if (!Succeeded(DeleteContactsByName(database_, RzListBox2->item(i)->text()))) return;
    // OK tells the panel to rebuild its groups.
    done(kModalOk);
}

void TF_delete::RzBmpButton3Click() {
    done(kModalCancel);
}

}  // namespace talvoro
