#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>

// The test side of talvoro-far-end: a second engine instance in a process of its own,
// started in a network namespace of the lab (or this process's), with the environment
// given (its sound server and NAT settings), and ended at destruction.
//
//   FarEnd far(lab.net, "90000001", lab.sipServer, environment, FarEnd::kAnswer);
//   ASSERT_TRUE(far.Expect("registered")) << far.Log();
//   far.Send("call 80000001");
namespace talvoro::test {

class FarEnd {
  public:
    enum Mode { kAnswer, kWait };

    // namespaceName empty: this process's network namespace.
    FarEnd(const std::string& namespaceName, const std::string& user, const std::string& server,
           const QProcessEnvironment& environment, Mode mode);
    // Another program of the build that reports and reads the same way (talvoro-dtls-phone),
    // in this process's network namespace.
    FarEnd(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    // Waits for the next reported line that starts with prefix; the line, or nothing when
    // the time is up or the far end ended.
    std::optional<std::string> Expect(const std::string& prefix,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Send(const std::string& command);
    // Everything it reported, for failure messages.
    const std::string& Log() const { return log_; }
    qint64 pid() const { return process_.processId(); }

  private:
    void Start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment);

    QProcess process_;
    std::string log_;
    size_t cursor_ = 0;
};

// Makes the network lab's router (NETLAB_DIR) drop that share of the media packets each way
// from now on; false when the lab would not.
bool SetLabMediaLoss(int percent);

// The lab's value of an environment variable it sets for the tests it runs (NETLAB_ROUTER,
// NETLAB_STUN_SERVER, ...); "" outside the lab.
std::string Lab(const char* name);

// Runs a command with its output on this process's; true when it exited with 0 within 30 s.
bool RunCommand(const QString& program, const QStringList& arguments);

}  // namespace talvoro::test
