// Which certificates the rates window's web view accepts after the engine refused them:
// chains to the operator's authority, for the host of the page the window opened.
#include "services/web_view/operator_trust.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "support/temp_dir.h"

namespace talvoro {
namespace {

// A throw-away authority of its own in `folder`, and server certificates it signs.
class Authority {
  public:
    // Writes `name`.key and `name`.pem into `folder`: a P-256 key and a 30-day self-signed
    // certificate marked CA:TRUE that may sign certificates. Two authorities in one folder
    // therefore need different names.
    Authority(const std::filesystem::path& folder, const std::string& name)
        : key_(folder / (name + ".key")), pem_(folder / (name + ".pem")) {
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key_.string(), "-out", pem_.string(), "-days", "30", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign"});
    }
    // The path handed to OperatorVouchesFor as the authority file.
    std::string file() const { return pem_.string(); }

    // A server certificate naming `subjectAltName` ("IP:127.0.0.1", "DNS:rates.example").
    QSslCertificate Issue(const std::string& subjectAltName) const {
        // Files are named server1, server2, … by a count kept per authority. Each certificate is
        // read back into memory before Issue returns, so a later file of the same name does not
        // change it.
        const auto base = pem_.parent_path() / ("server" + std::to_string(++issued_));
        const std::string extensions = base.string() + ".ext";
        // x509 -req copies these lines into the signed certificate through -extfile. Without them
        // the certificate would name no host in subjectAltName.
        test::WriteFileBytes(extensions, "subjectAltName=" + subjectAltName +
                                             "\nextendedKeyUsage=serverAuth\n"
                                             "basicConstraints=CA:FALSE\n");
        // The subject is only CN=server, so matching the requested host rests on subjectAltName
        // alone.
        Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", base.string() + ".key", "-out", base.string() + ".csr", "-subj",
             "/CN=server"});
        // -CAcreateserial makes a serial file beside the authority's PEM on its first signing.
        Run({"x509", "-req", "-in", base.string() + ".csr", "-CA", pem_.string(), "-CAkey",
             key_.string(), "-CAcreateserial", "-days", "30", "-extfile", extensions, "-out",
             base.string() + ".pem"});
        // value(0) yields a null certificate when nothing could be read; the loop asserts against
        // that before using it.
        return QSslCertificate::fromPath(QString::fromStdString(base.string() + ".pem")).value(0);
    }

  private:
    // ASSERT_* inside a void helper returns only from Run. A failing openssl run marks the test
    // failed, and the calling code goes on.
    static void Run(const std::vector<std::string>& arguments) {
        QStringList list;
        for (const auto& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess openssl;
        openssl.start("openssl", list);
        // Allows 30 seconds for key generation. On a nonzero exit, openssl's error output is added
        // to the failure message.
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }

    std::filesystem::path key_, pem_;
    // Mutable so that the const Issue can count.
    mutable int issued_ = 0;
};

TEST(OperatorTrust, AcceptsOnlyTheOperatorsChainsForThePagesOwnHost) {
    const test::TempDir dir;
    const Authority operatorCa(dir.path(), "operator");
    const Authority stranger(dir.path(), "stranger");
    const QUrl page("https://127.0.0.1:8443/rate.htm");
    const QSslCertificate pageHost = operatorCa.Issue("IP:127.0.0.1");
    const QSslCertificate elsewhere = operatorCa.Issue("DNS:ads.example");
    struct Case {
        const char* name;
        QSslCertificate server;
        QUrl requested;
        std::string caFile;
        bool accepted;
    } cases[] = {
        {"the operator's, for the page", pageHost, QUrl("https://127.0.0.1:8443/style.css"),
         operatorCa.file(), true},
        {"the operator's, for another host the page touches", elsewhere,
         QUrl("https://ads.example/banner.png"), operatorCa.file(), false},
        {"another authority's, for the page", stranger.Issue("IP:127.0.0.1"),
         QUrl("https://127.0.0.1:8443/rate.htm"), operatorCa.file(), false},
        {"the operator's, naming another host", elsewhere, QUrl("https://127.0.0.1:8443/rate.htm"),
         operatorCa.file(), false},
        {"no operator's authority", pageHost, QUrl("https://127.0.0.1:8443/rate.htm"), "", false},
    };
    // A case is accepted only when the operator's authority signed the certificate, the request
    // goes to the page's own host, and the certificate names that host. In case two all but the
    // host rule hold: the certificate names ads.example and the request goes there, yet it is
    // refused because the page is on 127.0.0.1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.server.isNull());
        // The chain is passed as a list; here it holds only the server certificate.
        EXPECT_EQ(OperatorVouchesFor({c.server}, c.requested, page, c.caFile), c.accepted);
    }
}

}  // namespace
}  // namespace talvoro
