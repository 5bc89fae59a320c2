// Reports fetched from a web server: the proxy rules, the HTTP client
// against a real web server and a real forwarding proxy (tinyproxy) on
// 127.0.0.1, the main window loading a report from a web address, and the
// headless command line doing the same.
#include "tests/pdftestutil.h"
#include "tests/windowtest.h"

#include "app/opendocumentwindow.h"
#include "app/previewwindow.h"
#include "app/printoptionswindow.h"
#include "app/progresswindow.h"
#include "platform/settings.h"
#include "app/switches.h"
#include "app/webclient.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillard::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

int CountLines(const std::string& Text, const std::string& Start)
{
    int n = 0;
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);)
        n += line.rfind(Start, 0) == 0;
    return n;
}

QString Python()
{
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// A process of the test's, stopped at the end of the test.
struct TChild {
    QProcess Process;
    ~TChild()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(10000);
        }
    }
};

// tests/webserver.py on 127.0.0.1 serving a folder.
class TWebServer : public TChild {
public:
    int Port = 0;
    QString LogPath;

    bool Start(const QString& Folder, const QString& Log)
    {
        LogPath = Log;
        Process.setProcessChannelMode(QProcess::SeparateChannels);
        Process.start(Python(), {QStringLiteral(QUILLARD_SOURCE_DIR "/tests/webserver.py"), Folder, Log});
        QDeadlineTimer deadline(30000);
        QByteArray out;
        while (!deadline.hasExpired() && Process.state() != QProcess::NotRunning) {
            Process.waitForReadyRead(200);
            out += Process.readAllStandardOutput();
            const int at = out.indexOf("PORT ");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                Port = out.mid(at + 5, out.indexOf('\n', at) - at - 5).trimmed().toInt();
                return Port > 0;
            }
        }
        ADD_FAILURE() << "the web server did not start: " << Process.readAllStandardError().toStdString();
        return false;
    }
    std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port) + Path; }
    // The log lines of the requests, in order.
    std::string Log() const { return ReadText(LogPath); }
    int Requests(const std::string& Path) const { return CountLines(Log(), "REQUEST " + Path + " "); }
};

// A real forwarding proxy: tinyproxy in the foreground with a private
// configuration on a free port of 127.0.0.1, logging every request.
class TTinyProxy : public TChild {
public:
    int Port = 0;
    QString LogPath;

    bool Start(const QString& Folder)
    {
        if (!QFile::exists("/usr/bin/tinyproxy")) {
            ADD_FAILURE() << "tinyproxy is not installed (scripts/setup.sh installs it)";
            return false;
        }
        LogPath = Folder + "/tinyproxy.log";
        // The port is chosen free and then given to the proxy; should
        // someone else take it meanwhile, another is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0))
                    continue;
                Port = probe.serverPort();
            }
            QFile::remove(LogPath);
            const QString conf = Folder + "/tinyproxy.conf";
            std::ofstream(conf.toStdString()) << "Port " << Port << "\nListen 127.0.0.1\nTimeout 60\nLogFile \""
                                              << LogPath.toStdString()
                                              << "\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n";
            Process.start("/usr/bin/tinyproxy", {"-d", "-c", conf});
            QDeadlineTimer deadline(30000);
            while (!deadline.hasExpired() && Process.state() != QProcess::NotRunning) {
                if (Log().find("Accepting connections") != std::string::npos)
                    return true;
                Process.waitForFinished(50);
            }
            Process.kill();
            Process.waitForFinished(10000);
        }
        ADD_FAILURE() << "tinyproxy did not start:\n" << Log();
        return false;
    }
    std::string Log() const { return ReadText(LogPath); }
    // Requests the proxy forwarded for Url.
    int Requests(const std::string& Url) const
    {
        int n = 0;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            n += line.find("Request (file descriptor") != std::string::npos &&
                 line.find(": GET " + Url + " ") != std::string::npos;
        return n;
    }
};

// Runs Then once, as soon as the client is in the middle of a transfer
// (the transfer lets timers run).
void WhenBusy(std::function<THttpClient*()> Client, std::function<void()> Then)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, Client, Then] {
        THttpClient* c = Client();
        if (c && c->Busy()) {
            poll->stop();
            poll->deleteLater();
            Then();
        }
    });
    poll->start();
}

// Sets an environment variable for one test and restores it afterwards.
class TEnvVar {
public:
    TEnvVar(const char* Name, const std::string& Value) : FName(Name)
    {
        if (const char* old = std::getenv(Name))
            FOld = old;
        setenv(Name, Value.c_str(), 1);
    }
    ~TEnvVar()
    {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// A report of Pages pages separated by form feeds; each page names itself.
std::string PagedReport(int Pages, const std::string& Title = "web report")
{
    std::string s;
    for (int p = 1; p <= Pages; ++p) {
        if (p > 1)
            s += "\f";
        s += "{CPI10}Page " + std::to_string(p) + " of the " + Title + "\r\n";
        for (int l = 1; l < 6; ++l)
            s += "Line " + std::to_string(l) + " of page " + std::to_string(p) + "   {GOTO X=5in}" +
                 std::to_string(p * 100 + l) + ".00\r\n";
    }
    return s;
}

// ---- the proxy rules -------------------------------------------------------------

struct ProxySettingCase {
    const char* Name;
    std::optional<std::string> Enable, Server;
    bool Use;
    std::string Host;
    int Port;
    std::string Error;  // a part of the message, or empty
};

class ProxySettingTest : public ::testing::TestWithParam<ProxySettingCase> {};

TEST_P(ProxySettingTest, Parses)
{
    const ProxySettingCase& c = GetParam();
    const TProxySetting p = ParseProxySetting(c.Enable, c.Server);
    EXPECT_EQ(p.Use, c.Use);
    if (c.Error.empty()) {
        EXPECT_EQ(p.Error, "");
        EXPECT_EQ(p.Server, c.Host);
        EXPECT_EQ(p.Port, c.Port);
    } else {
        EXPECT_NE(p.Error.find(c.Error), std::string::npos) << p.Error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxySettingTest,
    ::testing::Values(
        ProxySettingCase{"HostAndPort", "1", "proxy.example.net:8080", true, "proxy.example.net", 8080, ""},
        ProxySettingCase{"HostAloneIsPort80", "1", "proxy.example.net", true, "proxy.example.net", 80, ""},
        ProxySettingCase{"LoopbackAndPort", "1", "127.0.0.1:3128", true, "127.0.0.1", 3128, ""},
        ProxySettingCase{"EnableAboveOne", "2", "p:81", true, "p", 81, ""},
        ProxySettingCase{"SpacesAround", " 1 ", "  p : 8080 ", true, "p", 8080, ""},
        ProxySettingCase{"EnableZero", "0", "proxy.example.net:8080", false, "", 0, ""},
        ProxySettingCase{"EnableNegative", "-1", "p:8080", false, "", 0, ""},
        ProxySettingCase{"EnableNotANumber", "yes", "p:8080", false, "", 0, ""},
        ProxySettingCase{"EnableHuge", "4294967297", "p:8080", true, "p", 8080, ""},
        ProxySettingCase{"EnableAbsent", std::nullopt, "p:8080", false, "", 0, ""},
        ProxySettingCase{"ServerAbsent", "1", std::nullopt, false, "", 0, ""},
        ProxySettingCase{"ServerBlank", "1", "   ", false, "", 0, ""},
        ProxySettingCase{"PortNotANumber", "1", "p:abc", true, "", 0, "'abc' is not a valid proxy port"},
        ProxySettingCase{"PortEmpty", "1", "p:", true, "", 0, "'' is not a valid proxy port"},
        ProxySettingCase{"PortTooLarge", "1", "p:70000", true, "", 0, "'70000' is not a valid proxy port"},
        ProxySettingCase{"PortZero", "1", "p:0", true, "", 0, "'0' is not a valid proxy port"},
        ProxySettingCase{"SecondColon", "1", "p:8080:1", true, "", 0, "'8080:1' is not a valid proxy port"},
        ProxySettingCase{"NoHost", "1", ":8080", true, "", 0, "names no proxy host"}),
    [](const ::testing::TestParamInfo<ProxySettingCase>& I) { return std::string(I.param.Name); });

TEST(NoProxy, CoversTheListedHostsAndDomains)
{
    struct Case {
        const char* List;
        const char* Host;
        bool Covered;
    };
    const Case cases[] = {
        {"localhost,127.0.0.1", "127.0.0.1", true},
        {"localhost, 127.0.0.1", "localhost", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {"*.example.com", "www.example.com", true},
        {"example.com", "badexample.com", false},
        {"EXAMPLE.com", "Www.Example.COM", true},
        {"example.com:8080", "example.com", true},
        {"*", "anything.at.all", true},
        {"10.0.0.0/8", "10.1.2.3", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.0/8", "ten.example", false},
        {"[::1]", "::1", true},
        {"::1", "[::1]", true},
        {"", "example.com", false},
        {"example.com", "", false},
        {"0.0.1", "127.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoProxyCovers(c.List, c.Host), c.Covered) << "no_proxy \"" << c.List << "\", host " << c.Host;
}

TEST(ProxyVariable, ReadsHostPortAndCredentials)
{
    struct Case {
        const char* Value;
        const char* Host;
        int Port;
        const char* User;
        bool Socks;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", "127.0.0.1", 3128, "", false},
        {"http://proxy.example.net:8080/", "proxy.example.net", 8080, "", false},
        {"http://me:secret@proxy.example.net:8080", "proxy.example.net", 8080, "me", false},
        {"proxy.example.net", "proxy.example.net", 80, "", false},
        {"socks5://127.0.0.1", "127.0.0.1", 1080, "", true},
        {"https://proxy.example.net:443", "", 0, "", false},  // no TLS to the proxy: unusable
        {"", "", 0, "", false},
        {"   ", "", 0, "", false},
    };
    for (const Case& c : cases) {
        const TProxyAddress p = ParseProxyVariable(c.Value);
        EXPECT_EQ(p.Host, c.Host) << c.Value;
        if (*c.Host) {
            EXPECT_EQ(p.Port, c.Port) << c.Value;
            EXPECT_EQ(p.User, c.User) << c.Value;
            EXPECT_EQ(p.Socks, c.Socks) << c.Value;
        }
    }
    EXPECT_EQ(ParseProxyVariable("http://me:secret@p:1").Password, "secret");
}

TEST(ProxyVariable, ChosenByTheSchemeAndPassedOverForNoProxyHosts)
{
    TEnvVar http("http_proxy", "127.0.0.1:3128"), https("https_proxy", "http://127.0.0.2:3129"),
        none("no_proxy", "intranet.example,10.0.0.0/8");
    EXPECT_EQ(EnvironmentProxy("http://www.example.com/r.txt").Host, "127.0.0.1");
    EXPECT_EQ(EnvironmentProxy("http://www.example.com/r.txt").Port, 3128);
    EXPECT_EQ(EnvironmentProxy("HTTPS://www.example.com/r.txt").Host, "127.0.0.2");
    EXPECT_EQ(EnvironmentProxy("http://app.intranet.example/r.txt").Host, "");
    EXPECT_EQ(EnvironmentProxy("http://10.9.8.7/r.txt").Host, "");
    EXPECT_EQ(EnvironmentProxy("ftp://www.example.com/r.txt").Host, "");
    // A client's own proxy is used for every address.
    THttpClient client;
    client.ProxyServer = "proxy.example.net";
    client.ProxyPort = 8080;
    EXPECT_EQ(client.ProxyFor("http://app.intranet.example/r.txt").Host, "proxy.example.net");
    EXPECT_EQ(client.ProxyFor("http://app.intranet.example/r.txt").Port, 8080);
}

TEST(WebAddress, HttpAndHttpsInAnyLetterCase)
{
    for (const char* yes : {"http://h/r.txt", "HTTP://h/r.txt", "hTtP://h", "https://h/r.txt", "HTTPS://h", "HttpS://h"})
        EXPECT_TRUE(IsHttpAddress(yes)) << yes;
    for (const char* no : {"http:/h", "https:/h", "httpx://h", "ftp://h/r.txt", "/tmp/http://x", "", "http"})
        EXPECT_FALSE(IsHttpAddress(no)) << no;
}

// ---- the client against a real server -------------------------------------------------

class HttpClientTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TWebServer Server;
    THttpClient Client;
    struct TEvent {
        char Kind;  // 'E' error, 'D' disconnected
        int Code;
        std::string Text;
    };
    std::vector<TEvent> Events;
    std::optional<TEnvVar> NoHttpProxy, NoHttpsProxy;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Whatever proxy this machine names is not the tests' business.
        NoHttpProxy.emplace("http_proxy", "");
        NoHttpsProxy.emplace("https_proxy", "");
        QDir(Dir.path()).mkdir("www");
        ASSERT_TRUE(Server.Start(Dir.filePath("www"), Dir.filePath("server.log")));
        Client.UserAgent = "QX3";
        Client.OnError = [this](int Code, const std::string& Text) { Events.push_back({'E', Code, Text}); };
        Client.OnDisconnected = [this](int Code, const std::string& Text) { Events.push_back({'D', Code, Text}); };
    }

    std::string Serve(const std::string& Name, const std::string& Bytes)
    {
        std::ofstream(Dir.filePath("www/" + QString::fromStdString(Name)).toStdString(), std::ios::binary) << Bytes;
        return Bytes;
    }
    std::string Local() const { return Dir.filePath("QX1.TMP").toStdString(); }

    bool Fetch(const std::string& Path)
    {
        Client.LocalFile = Local();
        Client.URL = Path.rfind("http", 0) == 0 ? Path : Server.Url(Path);
        Events.clear();
        return Client.Get();
    }

    std::string LocalBytes() const
    {
        std::ifstream f(Local(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // The events of a failed transfer: the error, then the end.
    void ExpectFailure(int Code, const std::string& Text)
    {
        ASSERT_EQ(Events.size(), 2u);
        EXPECT_EQ(Events[0].Kind, 'E');
        EXPECT_EQ(Events[0].Code, Code) << Events[0].Text;
        EXPECT_NE(Events[0].Text.find(Text), std::string::npos) << Events[0].Text;
        EXPECT_EQ(Events[1].Kind, 'D');
        EXPECT_FALSE(fs::exists(Local())) << "a failed transfer leaves no file";
        EXPECT_FALSE(Client.Busy());
    }
};

TEST_F(HttpClientTest, WritesTheBodyIntoTheLocalFileAndSaysWhoAsks)
{
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += static_cast<char>(i * 7 % 256);
    Serve("R.TXT", body);
    std::ofstream(Local()) << "old contents, longer than nothing";
    ASSERT_TRUE(Fetch("/R.TXT"));
    EXPECT_EQ(LocalBytes(), body);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Kind, 'D');
    EXPECT_EQ(Events[0].Code, 200);
    EXPECT_EQ(Events[0].Text, "OK");
    EXPECT_EQ(Server.Requests("/R.TXT"), 1);
    EXPECT_NE(Server.Log().find("UA=QX3 VIA=\n"), std::string::npos) << Server.Log();
}

TEST_F(HttpClientTest, AnEmptyBodyIsAnEmptyFile)
{
    Serve("EMPTY.TXT", "");
    ASSERT_TRUE(Fetch("/EMPTY.TXT"));
    EXPECT_TRUE(fs::exists(Local()));
    EXPECT_EQ(fs::file_size(Local()), 0u);
}

TEST_F(HttpClientTest, AnHttpErrorStatusIsAFailedTransfer)
{
    struct Case {
        const char* Path;
        int Code;
        const char* Text;
    };
    for (const Case& c : {Case{"/NOSUCH.TXT", 404, "File not found"}, Case{"/status/500", 500, "Internal Server Error"},
                          Case{"/status/403", 403, "Forbidden"}, Case{"/status/304", 304, "Not Modified"},
                          Case{"/status/300", 300, "Multiple Choices"}}) {
        SCOPED_TRACE(c.Path);
        EXPECT_FALSE(Fetch(c.Path));
        ExpectFailure(c.Code, c.Text);
        EXPECT_EQ(Events[1].Code, c.Code);
    }
}

TEST_F(HttpClientTest, AConnectionThatEndsInTheMiddleOfTheBodyFails)
{
    Serve("R.TXT", PagedReport(40));
    for (const char* path : {"/drop/R.TXT", "/dropchunked/R.TXT"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Fetch(path));
        ExpectFailure(HttpErrorIncomplete, "The connection ended after ");
    }
}

TEST_F(HttpClientTest, ChunkedAndUnmeasuredBodiesArriveWhole)
{
    std::string body;
    for (int i = 0; i < 1234; ++i)
        body += static_cast<char>('A' + i % 26);
    Serve("R.TXT", body);
    for (const char* path : {"/chunked/R.TXT", "/nolength/R.TXT"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Fetch(path));
        EXPECT_EQ(LocalBytes(), body);
        ASSERT_EQ(Events.size(), 1u);
        EXPECT_EQ(Events[0].Code, 200);
    }
}

TEST_F(HttpClientTest, AnAnswerThatIsNotHttpFails)
{
    EXPECT_FALSE(Fetch("/garbage"));
    ExpectFailure(HttpErrorBadAnswer, "The server's answer is not HTTP: SSH-2.0");
    EXPECT_EQ(Events[1].Code, 0);
}

// A server that keeps sending what never becomes the report is not read for
// ever: the transfer fails as soon as the answer is clearly broken. The
// limits hold however the bytes arrive.
TEST_F(HttpClientTest, AnAnswerThatNeverEndsItsFramingFails)
{
    struct Case {
        const char* Path;
        const char* Text;
    };
    for (const Case& c : {Case{"/endless/interim", "too many interim answers"},
                          Case{"/endless/trailer", "no end of its trailer"},
                          Case{"/endless/chunkend", "an invalid chunk"},
                          // The same limits when the whole answer comes in one piece.
                          Case{"/long/head", "no end of its header"}, Case{"/long/chunkline", "an invalid chunk"}}) {
        SCOPED_TRACE(c.Path);
        EXPECT_FALSE(Fetch(c.Path));
        ExpectFailure(HttpErrorBadAnswer, c.Text);
    }
}

TEST_F(HttpClientTest, FollowsRedirectsButNotForEver)
{
    const std::string body = Serve("R.TXT", PagedReport(2));
    ASSERT_TRUE(Fetch("/redirect?to=/R.TXT"));
    EXPECT_EQ(LocalBytes(), body);
    // Across servers: an absolute address.
    ASSERT_TRUE(Fetch("/redirect?to=" + Server.Url("/R.TXT")));
    EXPECT_EQ(LocalBytes(), body);

    Client.MaxRedirects = 5;
    EXPECT_FALSE(Fetch("/loop"));
    ExpectFailure(QNetworkReply::TooManyRedirectsError, "more than 5 times");
    EXPECT_EQ(Server.Requests("/loop"), 6);
    EXPECT_EQ(Events[1].Code, 302);

    EXPECT_FALSE(Fetch("/redirect?to=file:///etc/passwd"));
    ExpectFailure(QNetworkReply::InsecureRedirectError, "file:///etc/passwd");
}

TEST_F(HttpClientTest, AServerThatSendsNothingTimesOut)
{
    Client.TimeoutMs = 300;
    EXPECT_FALSE(Fetch("/silent"));
    ExpectFailure(QNetworkReply::TimeoutError, "The server sent nothing for 1 second");
    EXPECT_EQ(Events[1].Code, 0);
    EXPECT_EQ(Events[1].Text, "Connection closed");
}

// A server that sends a byte now and then never lets the time-out without
// progress strike; the deadline, counted from the start of the fetch across
// its redirects, ends the transfer all the same.
TEST_F(HttpClientTest, AServerThatSendsAByteNowAndThenMeetsTheDeadline)
{
    Client.TimeoutMs = 500;
    Client.DeadlineMs = 2000;
    int64_t received = 0;
    Client.OnProgress = [&](int64_t Received, int64_t) { received = Received; };
    EXPECT_FALSE(Fetch("/redirect?to=/drip"));
    ExpectFailure(QNetworkReply::TimeoutError, "The transfer did not end within 2 seconds");
    EXPECT_GT(received, 10) << "the server went on sending";
    EXPECT_EQ(Server.Requests("/drip"), 1);
}

TEST_F(HttpClientTest, ABodyOverTheLimitIsRefused)
{
    Serve("BIG.TXT", std::string(5000, 'x'));
    Client.MaxBytes = 4999;
    EXPECT_FALSE(Fetch("/BIG.TXT"));
    ExpectFailure(HttpErrorTooLarge, "larger than 4999 bytes");
    Client.MaxBytes = 5000;
    EXPECT_TRUE(Fetch("/BIG.TXT"));
}

TEST_F(HttpClientTest, OnlyWebAddressesAreFetched)
{
    for (const char* url : {"ftp://127.0.0.1/R.TXT", "file:///etc/passwd", "http:///R.TXT"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Fetch(url));
        ExpectFailure(HttpErrorBadAddress, url);
    }
}

TEST_F(HttpClientTest, NeverWritesThroughALink)
{
    Serve("R.TXT", "report");
    const std::string target = Dir.filePath("TARGET").toStdString();
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, Local());
    EXPECT_FALSE(Fetch("/R.TXT"));
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].Code, HttpErrorLocalFile);
    EXPECT_EQ(ReadText(QString::fromStdString(target)), "keep me");
    EXPECT_TRUE(fs::is_symlink(Local()));
    EXPECT_EQ(Server.Requests("/R.TXT"), 0);
}

TEST_F(HttpClientTest, AnHttpsAddressIsFetchedOverTls)
{
    // The test server speaks plain HTTP: the TLS handshake fails, and no
    // plain request is made instead.
    EXPECT_FALSE(Fetch("https://127.0.0.1:" + std::to_string(Server.Port) + "/R.TXT"));
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].Kind, 'E');
    EXPECT_FALSE(fs::exists(Local()));
    EXPECT_EQ(Server.Requests("/R.TXT"), 0);
}

TEST_F(HttpClientTest, TheEnvironmentsProxyUnlessNoProxyCoversTheHost)
{
    TTinyProxy proxy;
    ASSERT_TRUE(proxy.Start(Dir.path()));
    const std::string body = Serve("R.TXT", PagedReport(1));
    TEnvVar http("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port));
    ASSERT_TRUE(Fetch("/viaproxy/R.TXT"));
    EXPECT_EQ(LocalBytes(), body);
    EXPECT_EQ(proxy.Requests(Server.Url("/viaproxy/R.TXT")), 1);

    // An https address goes through a tunnel of the proxy (the server
    // behind it speaks no TLS, so the handshake fails).
    TEnvVar https("https_proxy", "127.0.0.1:" + std::to_string(proxy.Port));
    const std::string server = "127.0.0.1:" + std::to_string(Server.Port);
    EXPECT_FALSE(Fetch("https://" + server + "/R.TXT"));
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].Kind, 'E');
    EXPECT_NE(proxy.Log().find(": CONNECT " + server + " "), std::string::npos) << proxy.Log();

    TEnvVar none("no_proxy", "localhost,127.0.0.1");
    EXPECT_FALSE(Fetch("/viaproxy/R.TXT"));
    ExpectFailure(403, "Forbidden");
    EXPECT_EQ(proxy.Requests(Server.Url("/viaproxy/R.TXT")), 1);
}

TEST_F(HttpClientTest, OneTransferAtATime)
{
    Client.TimeoutMs = 20000;
    bool second = true;
    WhenBusy([this] { return &Client; }, [&] {
        second = Client.Get();
        Client.Abort();
    });
    EXPECT_FALSE(Fetch("/silent"));
    EXPECT_FALSE(second);
    ExpectFailure(QNetworkReply::OperationCanceledError, "The transfer was stopped");
}

// ---- the main window ---------------------------------------------------------------------

class WebWindowTest : public WindowTest {
protected:
    TWebServer Server;

    void SetUp() override
    {
        WindowTest::SetUp();
        QDir(Dir.path()).mkdir("www");
        SetEnv("http_proxy", "");
        SetEnv("https_proxy", "");
        ASSERT_TRUE(Server.Start(Dir.filePath("www"), Dir.filePath("server.log")));
    }

    std::string Serve(const std::string& Name, const std::string& Bytes)
    {
        std::ofstream(Dir.filePath("www/" + QString::fromStdString(Name)).toStdString(), std::ios::binary) << Bytes;
        return Dir.filePath("www/" + QString::fromStdString(Name)).toStdString();
    }

    void Start(std::vector<std::string> Params)
    {
        MakeWindows(std::move(Params));
        W->FormActivate();
    }

    void SetInternetSettings(const char* Enable, const std::string& Server)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Merrowgate", "Quillard");
        s.beginGroup("Internet Settings");
        s.setValue("ProxyEnable", Enable);
        s.setValue("ProxyServer", QString::fromStdString(Server));
        s.endGroup();
        s.sync();
    }

    // The page shown is page N of the report in File as a renderer of its
    // own draws it.
    bool ShowsPageOf(const std::string& File, int Page)
    {
        if (!W->PageBitmap)
            return false;
        const QImage reference = ReferencePage(File, Page, W->Session().Renderer()->GetScale());
        return W->PageBitmap->Image() == reference && InkBox(reference).Width() > 100;
    }
};

class SchemeCaseTest : public WebWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SchemeCaseTest, TheReportNamedByAWebAddressIsFetchedAndShown)
{
    const std::string served = Serve("R.TXT", PagedReport(3));
    std::string url = Server.Url("/R.TXT");
    url.replace(0, 4, GetParam());
    Start({url});
    ASSERT_FALSE(Ended) << (Services.Messages.empty() ? "" : Services.Messages[0].Text);
    EXPECT_TRUE(Services.Messages.empty()) << Services.Messages[0].Caption << ": " << Services.Messages[0].Text;
    EXPECT_EQ(W->Session().PageCount(), 3);
    EXPECT_EQ(W->lblPageCount->text(), "out of 3");
    EXPECT_TRUE(ShowsPageOf(served, 1));
    // The report is the downloaded copy in TEMP, fetched once, loaded once.
    const QStringList temps = TempFiles();
    ASSERT_EQ(temps.size(), 1);
    EXPECT_TRUE(temps[0].startsWith("QX") && temps[0].endsWith(".TMP")) << temps[0].toStdString();
    EXPECT_EQ(W->Session().ReportFileName(), Dir.filePath("temp/" + temps[0]).toStdString());
    EXPECT_EQ(ReadText(QString::fromStdString(W->Session().ReportFileName())), PagedReport(3));
    EXPECT_EQ(W->OpenDocumentWindow->SelectedPath, url);
    EXPECT_TRUE(W->Session().DeleteReportOnExit());
    EXPECT_TRUE(W->Session().Renderer()->ReportIsUntrusted);
    EXPECT_EQ(Server.Requests("/R.TXT"), 1);
    EXPECT_NE(Server.Log().find("UA=QX3"), std::string::npos);
    EXPECT_EQ(W->HttpClient->LocalFile, "");
    // Paging draws from the downloaded copy.
    QTest::keyClick(W->edtPageNum, Qt::Key_PageDown);
    EXPECT_TRUE(ShowsPageOf(served, 2));

    W.reset();
    EXPECT_TRUE(TempFiles().isEmpty()) << "the downloaded report goes at exit";
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeCaseTest, ::testing::Values("http", "HTTP", "hTtP"),
                         [](const ::testing::TestParamInfo<const char*>& I) { return std::string(I.param); });

TEST_F(WebWindowTest, TheOpenDocumentWindowsWebAddressIsFetched)
{
    const std::string served = Serve("R.TXT", PagedReport(2));
    AnswerOpenDocument(Server.Url("/R.TXT"));
    Start({});
    ASSERT_FALSE(Ended);
    EXPECT_EQ(W->Session().PageCount(), 2);
    EXPECT_TRUE(ShowsPageOf(served, 1));
    EXPECT_TRUE(W->Session().Renderer()->ReportIsUntrusted);
}

TEST_F(WebWindowTest, ThroughTheProxyOfTheInternetSettings)
{
    TTinyProxy proxy;
    ASSERT_TRUE(proxy.Start(Dir.path()));
    const std::string served = Serve("R.TXT", PagedReport(2));
    SetInternetSettings("1", "127.0.0.1:" + std::to_string(proxy.Port));
    // The server answers this address only to requests through a proxy.
    Start({Server.Url("/viaproxy/R.TXT")});
    ASSERT_FALSE(Ended) << (Services.Messages.empty() ? "" : Services.Messages[0].Text);
    EXPECT_EQ(W->Session().PageCount(), 2);
    EXPECT_TRUE(ShowsPageOf(served, 1));
    EXPECT_EQ(proxy.Requests(Server.Url("/viaproxy/R.TXT")), 1);
    EXPECT_EQ(W->HttpClient->ProxyServer, "127.0.0.1");
    EXPECT_EQ(W->HttpClient->ProxyPort, proxy.Port);
    EXPECT_NE(Server.Log().find("(tinyproxy/"), std::string::npos) << Server.Log();
}

TEST_F(WebWindowTest, ProxyEnableZeroLeavesTheProxyAlone)
{
    TTinyProxy proxy;
    ASSERT_TRUE(proxy.Start(Dir.path()));
    Serve("R.TXT", PagedReport(2));
    SetInternetSettings("0", "127.0.0.1:" + std::to_string(proxy.Port));
    Start({Server.Url("/R.TXT")});
    ASSERT_FALSE(Ended);
    EXPECT_EQ(W->Session().PageCount(), 2);
    EXPECT_EQ(W->HttpClient->ProxyServer, "");
    EXPECT_EQ(proxy.Requests(Server.Url("/R.TXT")), 0);
    EXPECT_EQ(Server.Requests("/R.TXT"), 1);
    // Nor does it go through the proxy where only the proxy is let in.
    W->ExampleReportUrl = Server.Url("/viaproxy/R.TXT");
    W->cmdFetchExample->click();
    EXPECT_TRUE(HasMessage("Error Transferring File", "Error Code:403\r\nForbidden"));
    EXPECT_EQ(proxy.Requests(Server.Url("/viaproxy/R.TXT")), 0);
}

TEST_F(WebWindowTest, AProxyHostAloneMeansPort80)
{
    // Nothing of the test's listens there; the fetch fails either way, and
    // the client has been told port 80.
    SetInternetSettings("1", "127.0.0.1");
    Serve("R.TXT", PagedReport(1));
    Start({Server.Url("/R.TXT")});
    EXPECT_EQ(W->HttpClient->ProxyServer, "127.0.0.1");
    EXPECT_EQ(W->HttpClient->ProxyPort, 80);
}

TEST_F(WebWindowTest, ANonNumericProxyPortFailsTheFetchWithAMessage)
{
    Serve("R.TXT", PagedReport(1));
    SetInternetSettings("1", "127.0.0.1:abc");
    Start({Server.Url("/R.TXT")});
    EXPECT_TRUE(Ended);
    EXPECT_EQ(EndCode, 1);
    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Caption, "Error");
    EXPECT_NE(Services.Messages[0].Text.find("'abc' is not a valid proxy port"), std::string::npos)
        << Services.Messages[0].Text;
    EXPECT_EQ(Server.Requests("/R.TXT"), 0);
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(WebWindowTest, AMissingReportShowsTheErrorAndKeepsThePreviousReport)
{
    const std::string local = Write(PagedReport(4, "local report"), "LOCAL.TXT");
    Start({local});
    ASSERT_FALSE(Ended);
    ASSERT_EQ(W->Session().PageCount(), 4);
    W->ExampleReportUrl = Server.Url("/NOSUCH.TXT");
    W->cmdFetchExample->click();
    ASSERT_EQ(Services.Messages.size(), 2u);
    EXPECT_EQ(Services.Messages[0].Caption, "Error Transferring File");
    EXPECT_EQ(Services.Messages[0].Text, "Error Code:404\r\nFile not found");
    EXPECT_EQ(Services.Messages[1].Caption, "Error");
    EXPECT_EQ(Services.Messages[1].Text, "No file was retrieved from the server");
    EXPECT_EQ(W->Session().ReportFileName(), local);
    EXPECT_EQ(W->Session().PageCount(), 4);
    EXPECT_TRUE(ShowsPageOf(local, 1));
    EXPECT_FALSE(W->Session().Renderer()->ReportIsUntrusted);
    EXPECT_FALSE(W->Session().DeleteReportOnExit());
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_EQ(W->HttpClient->LocalFile, "");
    W.reset();
    EXPECT_TRUE(fs::exists(local)) << "the user's report is not the download's to delete";
}

TEST_F(WebWindowTest, AFailedFetchAtStartUpEndsTheProgramWithNothingLeft)
{
    struct Case {
        const char* Path;
        const char* Error;
    };
    Serve("R.TXT", PagedReport(30));
    for (const Case& c : {Case{"/status/500", "Error Code:500\r\nInternal Server Error"},
                          Case{"/drop/R.TXT", "Error Code:"}, Case{"/dropchunked/R.TXT", "Error Code:"}}) {
        SCOPED_TRACE(c.Path);
        Services.Messages.clear();
        Ended = false;
        Start({Server.Url(c.Path)});
        EXPECT_TRUE(Ended);
        EXPECT_EQ(EndCode, 1);
        EXPECT_TRUE(HasMessage("Error Transferring File", c.Error));
        EXPECT_TRUE(HasMessage("Error", "No file was retrieved from the server"));
        EXPECT_TRUE(TempFiles().isEmpty());
        EXPECT_EQ(W->Session().PageCount(), 0);
        W.reset();
    }
}

TEST_F(WebWindowTest, EscStopsAFetchThatHangs)
{
    WhenBusy([this] { return W ? W->HttpClient : nullptr; },
             [this] { QTest::keyClick(W->edtPageNum, Qt::Key_Escape); });
    Start({Server.Url("/silent")});
    EXPECT_TRUE(Ended);
    EXPECT_FALSE(W->HttpClient->Busy());
    EXPECT_TRUE(Services.Messages.empty()) << Services.Messages[0].Text;
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(WebWindowTest, NoFetchWhileAPageIsBeingDrawn)
{
    Serve("R.TXT", PagedReport(1));
    const std::string local = Write(PagedReport(300, "long report"), "LONG.TXT");
    Start({local});
    ASSERT_FALSE(Ended);
    W->ExampleReportUrl = Server.Url("/R.TXT");
    bool clicked = false;
    Services.OnPump = [&] {
        if (W->Session().Renderer()->Rendering && !clicked) {
            clicked = true;
            W->cmdFetchExample->click();
        }
    };
    W->edtPageNum->setFocus();
    W->edtPageNum->selectAll();
    QTest::keyClicks(W->edtPageNum, "299");
    Services.OnPump = nullptr;
    EXPECT_TRUE(clicked);
    EXPECT_EQ(Server.Requests("/R.TXT"), 0);
    EXPECT_EQ(W->Session().ReportFileName(), local);
    EXPECT_EQ(W->Session().CurrentPage(), 299);
    EXPECT_TRUE(ShowsPageOf(local, 299));
}

TEST_F(WebWindowTest, TheDownloadGoesWhenAnotherReportIsOpened)
{
    Serve("R.TXT", PagedReport(2));
    Start({Server.Url("/R.TXT")});
    ASSERT_FALSE(Ended);
    const std::string downloaded = W->Session().ReportFileName();
    ASSERT_TRUE(fs::exists(downloaded));

    // Another web report replaces it.
    const std::string second = Serve("S.TXT", PagedReport(5, "second report"));
    W->ExampleReportUrl = Server.Url("/S.TXT");
    W->cmdFetchExample->click();
    EXPECT_EQ(W->Session().PageCount(), 5);
    EXPECT_TRUE(ShowsPageOf(second, 1));
    EXPECT_FALSE(fs::exists(downloaded));
    const std::string downloaded2 = W->Session().ReportFileName();
    EXPECT_NE(downloaded2, downloaded);
    EXPECT_TRUE(W->Session().Renderer()->ReportIsUntrusted);

    // A report of this computer's replaces that one, and is trusted.
    const std::string local = Write(PagedReport(3, "local report"), "LOCAL.TXT");
    AnswerOpenDocument(local);
    W->OpenFile();
    EXPECT_EQ(W->Session().ReportFileName(), local);
    EXPECT_EQ(W->Session().PageCount(), 3);
    EXPECT_FALSE(fs::exists(downloaded2));
    EXPECT_FALSE(W->Session().Renderer()->ReportIsUntrusted);
    EXPECT_FALSE(W->Session().DeleteReportOnExit());
    EXPECT_TRUE(TempFiles().isEmpty());
    W.reset();
    EXPECT_TRUE(fs::exists(local));
}

TEST_F(WebWindowTest, PicturesAFetchedReportMarksForDeletionStay)
{
    QImage pic(40, 30, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    struct Case {
        bool FromTheWeb;
        bool Deleted;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.FromTheWeb ? "from the web" : "from this computer");
        const QString picture = Dir.filePath("PIC.BMP");
        ASSERT_TRUE(pic.save(picture, "BMP"));
        const std::string report =
            "{IMAGE SRC=\"" + picture.toStdString() + "\" DELETE=YES}\r\nWith a picture\r\n";
        if (c.FromTheWeb) {
            Serve("PIC.TXT", report);
            Start({Server.Url("/PIC.TXT")});
            EXPECT_TRUE(W->Session().Renderer()->ReportIsUntrusted);
        } else {
            Start({Write(report, "PIC.TXT")});
        }
        ASSERT_FALSE(Ended);
        ASSERT_TRUE(W->PageBitmap);
        // The picture was drawn.
        EXPECT_FALSE(InkBox(W->PageBitmap->Image(), [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 50; }).Empty());
        W.reset();
        EXPECT_EQ(!QFile::exists(picture), c.Deleted);
    }
}

// ---- the command line -------------------------------------------------------------------

class WebCommandLineTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TWebServer Server;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QDir(Dir.path()).mkdir("www");
        QDir(Dir.path()).mkdir("temp");
        QDir(Dir.path()).mkdir("config");
        ASSERT_TRUE(Server.Start(Dir.filePath("www"), Dir.filePath("server.log")));
    }

    std::string Serve(const std::string& Name, const std::string& Bytes)
    {
        std::ofstream(Dir.filePath("www/" + QString::fromStdString(Name)).toStdString(), std::ios::binary) << Bytes;
        return Dir.filePath("www/" + QString::fromStdString(Name)).toStdString();
    }

    TToolRun Quillard(const QStringList& Args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("CUPS_SERVER", "/nonexistent/quillard-no-cups.sock");
        env.insert("TEMP", Dir.filePath("temp"));
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        env.remove("http_proxy");
        env.remove("https_proxy");
        return RunTool(QUILLARD_BINARY, Args, env);
    }
    QStringList TempFiles() const { return QDir(Dir.filePath("temp")).entryList(QDir::Files); }
};

TEST_F(WebCommandLineTest, PdfOfAReportAtAWebAddress)
{
    Serve("R.TXT", PagedReport(3, "fetched report"));
    const QString out = Dir.filePath("out.pdf");
    const TToolRun r = Quillard({"--pdf", out, QString::fromStdString(Server.Url("/R.TXT"))});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(PassesQpdfCheck(out.toStdString()));
    EXPECT_EQ(PdfInfo(out.toStdString(), "Pages"), "3");
    const std::string text = PdfText(out.toStdString());
    EXPECT_NE(text.find("Page 2 of the fetched report"), std::string::npos) << text;
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_NE(Server.Log().find("UA=QX3"), std::string::npos);
}

TEST_F(WebCommandLineTest, CountPagesThroughTheProxyOfTheInternetSettings)
{
    TTinyProxy proxy;
    ASSERT_TRUE(proxy.Start(Dir.path()));
    Serve("R.TXT", PagedReport(4));
    {
        QSettings s(Dir.filePath("config/Merrowgate/Quillard.conf"), QSettings::IniFormat);
        s.beginGroup("Internet Settings");
        s.setValue("ProxyEnable", "1");
        s.setValue("ProxyServer", "127.0.0.1:" + QString::number(proxy.Port));
    }
    const TToolRun r = Quillard({"--count-pages", QString::fromStdString(Server.Url("/viaproxy/R.TXT"))});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "4\n");
    EXPECT_EQ(proxy.Requests(Server.Url("/viaproxy/R.TXT")), 1);
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(WebCommandLineTest, AFetchOverTheFetchTimeLimitFails)
{
    {
        QSettings s(Dir.filePath("config/Merrowgate/Quillard.conf"), QSettings::IniFormat);
        s.setValue("Fetch Time Limit", "1");
    }
    const TToolRun r = Quillard({"--count-pages", QString::fromStdString(Server.Url("/drip"))});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("The transfer did not end within 1 second"), std::string::npos) << r.Err;
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST(SettingValues, FetchTimeLimit)
{
    struct Case {
        std::optional<std::string> Value;
        int Seconds;
    };
    const Case cases[] = {
        {std::nullopt, 300}, {"", 300}, {"abc", 300}, {"0", 300}, {"-5", 300}, {"1.5", 300}, {"1e3", 300},
        {" 45 ", 45}, {"1", 1}, {"86400", 86400}, {"86401", 86400}, {"999999999999", 86400},
        {"9999999999999", 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFetchTimeLimit(c.Value), c.Seconds) << (c.Value ? "\"" + *c.Value + "\"" : "absent");
}

TEST_F(WebCommandLineTest, AFailedFetchIsAFailedRunWithNothingLeft)
{
    const QString out = Dir.filePath("out.pdf");
    const TToolRun r = Quillard({"--pdf", out, QString::fromStdString(Server.Url("/NOSUCH.TXT"))});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("error 404: File not found"), std::string::npos) << r.Err;
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(TempFiles().isEmpty());
}

}  // namespace
}  // namespace quillard::test
