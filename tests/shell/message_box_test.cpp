// The message box convention and the skinned message window.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "shell/f_message.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

using MessageBoxes = test::WindowTest;

// The fixture's recorder answers instead of a real box. AnswerNext(false) makes only the next
// AskOkCancel return false, and the following one returns true. ShowMessage and AskOkCancel take
// the program caption as title, while ShowMessageTitled uses the title it is given.
TEST_F(MessageBoxes, AreTitledWithTheProgramCaptionAndAnswered) {
    messages.AnswerNext(false);
    ShowMessage("已保存");
    EXPECT_FALSE(AskOkCancel("删除？"));
    EXPECT_TRUE(AskOkCancel("再删除？"));
    ShowMessageTitled("Talvoro", "磁盘已满");
    ASSERT_EQ(messages.shown().size(), 4u);
    EXPECT_EQ(messages.shown()[0].title, "Talvoro 网络电话");
    EXPECT_FALSE(messages.shown()[0].okCancel);
    EXPECT_EQ(messages.shown()[1].text, "删除？");
    EXPECT_TRUE(messages.shown()[1].okCancel);
    EXPECT_EQ(messages.shown()[3].title, "Talvoro");
    EXPECT_EQ(messages.LastText(), "磁盘已满");
}

// Without a recorder the real box is shown, modal to the application, its buttons in the
// current language.
TEST(MessageBoxWindow, IsAModalBoxWithOkAndCancel) {
    // The button texts are expected in Simplified Chinese, so that language's file is opened
    // first.
    OpenLanguageFile("简体中文");
    for (auto [button, expected] :
         {std::pair{QMessageBox::Ok, true}, {QMessageBox::Cancel, false}}) {
        QString title;
        QStringList buttons;
        // The box is modal, and AskOkCancel blocks while it is open. It is answered from a timer
        // that polls every 10 ms for the active modal widget.
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&, button = button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                buttons = {box->button(QMessageBox::Ok)->text(),
                           box->button(QMessageBox::Cancel)->text()};
                box->button(button)->click();
            }
        });
        watcher.start();
        // If the box is never answered, any modal widget is closed after 5 seconds so the call
        // returns instead of hanging.
        QTimer::singleShot(5000, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        EXPECT_EQ(AskOkCancel("删除？"), expected);
        EXPECT_EQ(title, "Talvoro 网络电话");
        EXPECT_EQ(buttons, (QStringList{"确认", "取消"}));
    }
}

// A text from the platform that looks like markup is shown as written, in either window.
TEST(MessageBoxWindow, ShowsMarkupLookingTextAsWritten) {
    // The text holds a tag and an entity. A plain-text box must show both as typed instead of bold
    // text or a '<'.
    const QString text = "<b>余额</b> &lt; 5";
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    watcher.start();
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    ShowMessage(text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);

    // A recorder is created before the skinned window, as in the fixture tests, where MessageShow
    // is logged as a skinned request. Here only the text formats of the two labels are checked.
    MessageBoxRecorder recorder;
    TF_message skinned;
    skinned.MessageShow("<i>提示</i>", text);
    EXPECT_EQ(skinned.RzLabel2->textFormat(), Qt::PlainText);
    EXPECT_EQ(skinned.RzLabel1->textFormat(), Qt::PlainText);
}

// The frame's buttons 10 and 8 are hidden. Short text keeps the design height. Long text makes the
// window grow until Label2 is at least its height for a width of 269, and the OK button then ends
// 8 pixels above the bottom of the client area.
TEST_F(MessageBoxes, SkinnedWindowShowsTitleAndTextAndGrowsWithIt) {
    TF_message message;
    EXPECT_FALSE(message.RzBmpButton10->isVisibleTo(&message));
    EXPECT_FALSE(message.RzBmpButton8->isVisibleTo(&message));
    int designHeight = message.height();
    message.MessageShow("提示", "短");
    EXPECT_EQ(message.RzLabel1->text(), "提示");
    EXPECT_EQ(message.RzLabel2->text(), "短");
    EXPECT_EQ(message.height(), designHeight);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, MessageRequest::Kind::Skinned);

    message.MessageShow("提示", QString("很长的说明文字。").repeated(40));
    EXPECT_GT(message.height(), designHeight);
    EXPECT_GE(message.RzLabel2->height(), message.RzLabel2->heightForWidth(269));
    EXPECT_EQ(message.RzBitBtnOK->y() + message.RzBitBtnOK->height() + 8,
              message.ClientArea()->height());
}

// The OK caption is read inside the modal run, after showing, and must match the English file
// opened beforehand.
TEST_F(MessageBoxes, SkinnedWindowClosesWithItsOkButtonLabelledFromTheLanguage) {
    OpenLanguageFile("English");
    TF_message message;
    QString caption;
    EXPECT_EQ(test::RunModal(message,
                             [&] {
                                 caption = message.RzBitBtnOK->text();
                                 QTest::mouseClick(message.RzBitBtnOK, Qt::LeftButton);
                             }),
              kModalOk);
    EXPECT_EQ(caption, "OK");
}

}  // namespace
}  // namespace talvoro
