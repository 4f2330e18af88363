#pragma once

#include <QString>
#include <deque>
#include <vector>

// Messages to the user go through these few functions: the standard message box, modal to
// the application, titled with the language text main/caption, with an OK button or OK and
// Cancel; the skinned message window reports through the same place. A test installs a
// MessageBoxRecorder to see what would have been shown and to answer it, so no modal
// window ever waits for a click during a test.
namespace talvoro {

struct MessageRequest {
    enum class Kind { Standard, Skinned };
    Kind kind = Kind::Standard;
    QString title;
    QString text;
    bool okCancel = false;
};

// Shows `text` titled main/caption with an OK button and returns when it is closed.
void ShowMessage(const QString& text);

// Asks `text` titled main/caption with OK and Cancel; true only for OK.
bool AskOkCancel(const QString& text);

// The same with a title of the caller's choosing.
void ShowMessageTitled(const QString& title, const QString& text);
bool AskOkCancelTitled(const QString& title, const QString& text);

// For the windows that show messages: when a recorder is installed it takes `request`,
// sets `ok` to its answer and returns true; otherwise returns false and the caller shows
// the real window.
bool AnsweredByRecorder(const MessageRequest& request, bool& ok);

// Records every message instead of showing it; answers OK unless told otherwise. While
// one is alive it replaces the real windows; a nested one takes over until it ends.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The answer to the next question; later questions take the following answers, then OK.
    void AnswerNext(bool ok) { answers_.push_back(ok); }
    const std::vector<MessageRequest>& shown() const { return shown_; }
    // The text of the last message shown; empty when none was.
    QString LastText() const { return shown_.empty() ? QString() : shown_.back().text; }

  private:
    friend bool AnsweredByRecorder(const MessageRequest&, bool&);
    bool Take(const MessageRequest& request);

    MessageBoxRecorder* previous_;
    std::vector<MessageRequest> shown_;
    std::deque<bool> answers_;
};

}  // namespace talvoro
