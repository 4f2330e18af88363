#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "upgrade/upgrade_messages.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The upgrader's windows. Every text comes from the upgrader's message table in the
// language given at creation. Controls carry their names as objectName.
namespace talvoro {

// Offers a newer version: true for the update button, false for the later button.
class TUpgradeQuestionForm : public QDialog {
  public:
    TUpgradeQuestionForm(TWizardLanguage language, const QString& appTitle,
                         const std::string& message, QWidget* parent = nullptr);
    static bool Ask(TWizardLanguage language, const QString& appTitle, const std::string& message);

    QLabel* Label1;
    QPushButton* YesBtn;
    QPushButton* LaterBtn;
};

// Shows the downloads; not modal. Closing it by the title bar or the Cancel button asks
// whether to abort the upgrade (also in the finished state, where Yes prevents the restart).
class TUpgradeProgressForm : public QDialog {
  public:
    TUpgradeProgressForm(TWizardLanguage language, const QString& appTitle, bool stayOnTop,
                         QWidget* parent = nullptr);

    void ShowFile(const std::string& url, int number, int count);
    void ShowFileSize(int64_t bytes);
    void ShowProgress(int currentPercent, int overallPercent, double rate, int64_t secondsLeft);
    void SetFinished();
    bool Finished() const { return finished_; }
    // Closes the window without asking.
    void CloseQuietly();

    // Called when the user confirmed that the upgrade is to be aborted.
    std::function<void()> OnAbortRequested;
    // Called whenever the window closes, before it is freed.
    std::function<void()> OnClosed;

    QLabel* Image1;
    QLabel* WizardTitle;
    QLabel* AfterNote;
    QGroupBox* LCurrentFile;
    QLabel* LDownloadingFileFrom;
    QLineEdit* FileURL;
    QLabel* FileSizeLab;
    QLabel* TransferRateLab;
    QLabel* EstimatedTimeLeftLab;
    QProgressBar* ProgressCurrentFile;
    QGroupBox* LAllFiles;
    QLabel* AllDownloading;
    QProgressBar* ProgressAllFiles;
    QLabel* AboutLabel;
    QLabel* AboutShadow;
    QPushButton* FinishBtn;
    QPushButton* CancelBtn;

    // Escape closes the window like the title bar does: with the abort question.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    TWizardLanguage language_;
    QString appTitle_;
    bool finished_ = false;
    bool closeWithoutAsking_ = false;
};

// Asks for the user name and password of a protected file. True for OK, with the entered
// values stored in `username` and `password`.
class TUpgradePasswordForm : public QDialog {
  public:
    TUpgradePasswordForm(TWizardLanguage language, const std::string& fileName,
                         const std::string& username, QWidget* parent = nullptr);
    static bool Ask(TWizardLanguage language, const std::string& fileName, std::string& username,
                    std::string& password);

    QLabel* Label1;
    QLabel* UsernameLab;
    QLineEdit* UsernameEdit;
    QLabel* PasswordLab;
    QLineEdit* PasswordEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// A modal error box: `text`, message 0 as title, an error icon and an OK button.
void ShowUpgradeError(TWizardLanguage language, const QString& text);

// A modal information box: `text`, message 0 as title and an OK button.
void ShowUpgradeNotice(TWizardLanguage language, const QString& text);

// Tells of a newer release that is not installed here: a modal information box with message
// `text` (32 or 34: the application's title and the information file's message), message 0
// as title and an OK button.
void ShowNewerReleaseNotice(TWizardLanguage language, int text, const QString& appTitle,
                            const std::string& message);

// The missing-file box: message 28 with `fileName`, titled with message 21, " #" and the
// status. True for Yes (skip the file).
bool AskSkipMissingFile(TWizardLanguage language, const std::string& fileName, int status);

}  // namespace talvoro
