// The program as the desktop meets it: installed under a fresh prefix by `cmake --install`, its
// launcher entry, AppStream file and manual page read by the desktop's own validators, run from
// the prefix, started by xdg-open as the http handler from a prefix whose bin/ is not on PATH;
// and the Debian package (scripts/package.sh) passed by lintian with no error or warning,
// installed with apt-get, run from /usr/bin and removed again.
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "harness/fixture.h"
#include "harness/http_server.h"

#ifndef VITREL_BUILD_DIR
#error "VITREL_BUILD_DIR: the build folder to install from"
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kAppId = VITREL_APP_ID;
const std::string kDesktopFile = kAppId + ".desktop";
const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

struct Ran {
  std::optional<ExitStatus> status;
  std::string out, err;
  bool ok() const { return status && status->success(); }
  std::string describe() const {
    return (status ? status->describe() : std::string("timed out")) + "\nstdout:\n" + out +
           "\nstderr:\n" + err;
  }
};

// Runs a command to its end with `env` (NAME=value) added to a plain environment.
Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        std::chrono::seconds limit = std::chrono::seconds(120)) {
  const std::string dir = makeTempDir("vitrel-e2e-run-");
  SpawnOptions o;
  o.argv = argv;
  o.env = {"PATH=" + envOr("PATH", "/usr/bin:/bin"), "LANG=C.UTF-8", "HOME=" + dir};
  for (const std::string& e : env) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(o.env, [&](const std::string& x) { return x.starts_with(name); });
    o.env.push_back(e);
  }
  o.stdoutPath = dir + "/out";
  o.stderrPath = dir + "/err";
  Ran r;
  {
    Process p(o);
    r.status = p.waitExit(limit);
    if (!r.status) p.stop();
  }
  r.out = readFile(o.stdoutPath);
  r.err = readFile(o.stderrPath);
  removeTree(dir);
  return r;
}

std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const auto& x : s) out += "  " + x + "\n";
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  // One install for all the tests: a prefix with a space in it, under a fresh folder.
  static void SetUpTestSuite() {
    s_root = makeTempDir("vitrel-e2e-install-");
    s_prefix = s_root + "/a prefix";
    s_install = run({CMAKE_COMMAND, "--install", VITREL_BUILD_DIR, "--prefix", s_prefix});
  }
  static void TearDownTestSuite() {
    if (envOr("VITREL_E2E_KEEP", "").empty()) removeTree(s_root);
  }

  void SetUp() override {
    ASSERT_TRUE(s_install.ok()) << "cmake --install: " << s_install.describe();
    m_server.route("/start", pages::fixed(pages::coloured("Start", "#28a03c", "S")));
    m_server.route("/from-file", pages::fixed(""));
  }

  void TearDown() override {
    if (HasFailure()) {
      std::cout << "[e2e] server log: " << m_server.describeLog() << std::endl;
      if (m_app) std::cout << "[e2e] program stderr (tail):\n" << m_app->stderrTail() << std::endl;
    }
    m_app.reset();
  }

  static std::string installed(const std::string& relative) { return s_prefix + "/" + relative; }

  // The Debian package as scripts/package.sh makes it, in a build folder of its own that later
  // runs build on; the path of the .deb, or empty after a failure.
  static std::string buildPackage() {
    std::vector<std::string> env = {"VITREL_PACKAGE_BUILD_DIR=" + std::string(PACKAGE_BUILD_DIR)};
    for (const char* pass : {"VITREL_WERROR", "VITREL_JOBS"})
      if (const char* v = std::getenv(pass)) env.push_back(std::string(pass) + "=" + v);
    const Ran pack = run({PACKAGE_SCRIPT}, env, std::chrono::seconds(900));
    EXPECT_TRUE(pack.ok()) << pack.describe();
    if (!pack.ok()) return {};
    // The script's last line names the package.
    std::string deb = pack.out;
    while (!deb.empty() && deb.back() == '\n') deb.pop_back();
    deb = deb.substr(deb.rfind('\n') + 1);
    EXPECT_TRUE(fs::exists(deb)) << pack.describe();
    EXPECT_TRUE(fs::path(deb).filename().string().starts_with("vitrel_")) << deb;
    return fs::exists(deb) ? deb : std::string();
  }

  // Starts `program` as the harness starts the program under test, waits for the window,
  // checks that it is the program's own, and returns the pid of the process that owns it.
  pid_t startAndWait(const std::string& program) {
    const std::string before = envOr("VITREL_EXE", "");
    setenv("VITREL_EXE", program.c_str(), 1);
    m_app = std::make_unique<VitrelApp>();
    if (before.empty())
      unsetenv("VITREL_EXE");
    else
      setenv("VITREL_EXE", before.c_str(), 1);
    if (!m_app->waitUntilShown()) {
      ADD_FAILURE() << "no window (process " << (m_app->running() ? "running" : "ended") << ")";
      return 0;
    }
    const auto [name, cls] = wmClass(m_app->window());
    EXPECT_EQ(name, "vitrel");
    EXPECT_EQ(cls, "vitrel");
    return windowPid(m_app->window());
  }

  // Types the start page's address into the box and presses Enter: a request reaching the
  // server shows that the engine module was found and loaded.
  void goToStartPage() {
    ASSERT_TRUE(input::moveTo(m_app->toScreen(300, 66)));
    ASSERT_TRUE(input::click(1));
    ASSERT_TRUE(input::key("ctrl+a"));
    ASSERT_TRUE(input::type(m_server.url("/start")));
    ASSERT_TRUE(input::key("Return"));
    EXPECT_TRUE(m_server.waitForRequests("/start", 1, std::chrono::seconds(30)))
        << "the page was not asked for";
  }

  // The engine module as the running program mapped it.
  static std::string mappedModule(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      const auto slash = line.find('/');
      if (slash != std::string::npos && line.ends_with("/libvitrel-web-view.so"))
        return line.substr(slash);
    }
    return {};
  }

  static std::string s_root, s_prefix;
  static Ran s_install;
  HttpServer m_server;
  std::unique_ptr<VitrelApp> m_app;
};

std::string InstallTest::s_root, InstallTest::s_prefix;
Ran InstallTest::s_install;

TEST_F(InstallTest, InstallLaysOutEveryFileUnderThePrefix) {
  std::set<std::string> expected = {
      std::string(INSTALL_BINDIR) + "/vitrel",
      std::string(INSTALL_LIBDIR) + "/vitrel/libvitrel-web-view.so",
      std::string(INSTALL_LIBDIR) + "/vitrel/libvitrel-web-view.so.load-order",
      std::string(INSTALL_DATADIR) + "/applications/" + kDesktopFile,
      std::string(INSTALL_DATADIR) + "/metainfo/" + kAppId + ".metainfo.xml",
      std::string(INSTALL_MANDIR) + "/man1/vitrel.1.gz",
      std::string(INSTALL_DOCDIR) + "/copyright",
      std::string(INSTALL_DOCDIR) + "/changelog.gz",
  };
  for (int size : kIconSizes)
    expected.insert(std::string(INSTALL_DATADIR) + "/icons/hicolor/" + std::to_string(size) +
                    "x" + std::to_string(size) + "/apps/" + kAppId + ".png");
  const auto files = filesUnder(s_prefix);
  EXPECT_EQ(files, expected) << "installed:\n" << joined(files) << "expected:\n" << joined(expected);

  EXPECT_EQ(access(installed(std::string(INSTALL_BINDIR) + "/vitrel").c_str(), X_OK), 0);
  // Each theme size holds a picture of that size.
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(
        installed(std::string(INSTALL_DATADIR) + "/icons/hicolor/" + dim + "/apps/" + kAppId + ".png").c_str(),
        &error);
    ASSERT_NE(icon, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
  }
}

TEST_F(InstallTest, TheDesktopsValidatorsAcceptTheInstalledFiles) {
  const std::string desktop = installed(std::string(INSTALL_DATADIR) + "/applications/" + kDesktopFile);
  const std::string metainfo = installed(std::string(INSTALL_DATADIR) + "/metainfo/" + kAppId + ".metainfo.xml");
  const std::string manual = installed(std::string(INSTALL_MANDIR) + "/man1/vitrel.1.gz");

  const Ran entry = run({"desktop-file-validate", desktop});
  EXPECT_TRUE(entry.ok()) << entry.describe();
  EXPECT_EQ(entry.out + entry.err, "") << "desktop-file-validate is to say nothing";

  const Ran appstream = run({"appstreamcli", "validate", "--no-net", "--no-color", metainfo});
  EXPECT_TRUE(appstream.ok()) << appstream.describe();
  // Every finding is a line "X: id:line: tag"; errors, warnings and infos all count.
  for (const char* level : {"E: ", "W: ", "I: "})
    EXPECT_EQ((appstream.out + appstream.err).find(level), std::string::npos) << appstream.describe();

  const Ran page = run({"man", "--warnings", "-l", manual}, {"MANWIDTH=80"});
  EXPECT_TRUE(page.ok()) << page.describe();
  EXPECT_EQ(page.err, "") << "groff warnings";
  // Off a terminal, man still overstrikes bold and underlined letters ("N\bN"): read past it.
  std::string shown;
  for (char c : page.out) {
    if (c == '\b' && !shown.empty())
      shown.pop_back();
    else
      shown += c;
  }
  for (const char* part : {"VITREL(1)", "NAME", "SYNOPSIS", "[ADDRESS]", "--help", "--version"})
    EXPECT_NE(shown.find(part), std::string::npos) << part << " missing from:\n" << shown;

  // What the entry promises the desktop, read back from the installed file: outside /usr the
  // program by its absolute path, quoted for the space in the prefix.
  const std::string text = readFile(desktop);
  const std::string program = installed(std::string(INSTALL_BINDIR) + "/vitrel");
  for (const std::string& line : {"\nExec=\"" + program + "\" %u\n", "\nTryExec=" + program + "\n",
                                  std::string("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"),
                                  std::string("\nStartupWMClass=vitrel\n"), std::string("\nIcon=org.vitrel.browser\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
  EXPECT_NE(readFile(metainfo).find("<launchable type=\"desktop-id\">" + kDesktopFile + "</launchable>"),
            std::string::npos);
}

TEST_F(InstallTest, TheInstalledProgramRunsFromThePrefix) {
  const std::string program = installed(std::string(INSTALL_BINDIR) + "/vitrel");
  const pid_t pid = startAndWait(program);
  ASSERT_NE(pid, 0) << "no window of the program's own";
  goToStartPage();
  // The module the program loaded is the one installed beside it, not the build folder's.
  EXPECT_EQ(mappedModule(pid), installed(std::string(INSTALL_LIBDIR) + "/vitrel/libvitrel-web-view.so"));
}

TEST_F(InstallTest, XdgOpenStartsTheProgramOnTheAddressOrFile) {
  // xdg-open splits XDG_DATA_DIRS at blanks, so this desktop's prefix has none in its name.
  const std::string prefix = s_root + "/xdg-prefix";
  const Ran install = run({CMAKE_COMMAND, "--install", VITREL_BUILD_DIR, "--prefix", prefix});
  ASSERT_TRUE(install.ok()) << install.describe();
  // A desktop of this test's own: the prefix's applications, and the entry made the handler
  // in a configuration folder nobody else reads. The prefix's bin/ is not on PATH, as after an
  // install to a prefix of the user's choosing: the entry alone leads to the program.
  const std::string config = s_root + "/xdg-config", data = s_root + "/xdg-data";
  fs::create_directories(config);
  fs::create_directories(data);
  const std::vector<std::string> desktopEnv = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_CONFIG_HOME=" + config,
      "XDG_DATA_HOME=" + data,
      "XDG_DATA_DIRS=" + prefix + "/" + INSTALL_DATADIR + ":/usr/share",
  };
  for (const char* type : {"x-scheme-handler/http", "text/html"}) {
    const Ran setDefault = run({"xdg-mime", "default", kDesktopFile, type}, desktopEnv);
    ASSERT_TRUE(setDefault.ok()) << setDefault.describe();
    const Ran query = run({"xdg-mime", "query", "default", type}, desktopEnv);
    EXPECT_EQ(query.out, kDesktopFile + "\n") << type << ": " << query.describe();
  }

  // A local page shows itself to the server by the picture it asks for.
  const std::string file = s_root + "/local page.html";
  writeFile(file, "<!doctype html><html><body><img src=\"" + m_server.url("/from-file") +
                      "\"></body></html>");
  const struct {
    const char* what;
    std::string target;
    std::string request;  // what the server must then be asked for
  } cases[] = {
      {"an http address", m_server.url("/start"), "/start"},
      {"an HTML file", file, "/from-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The harness starts this in place of the program: xdg-open on this test's desktop.
    const std::string opener = s_root + "/xdg-open-" + std::to_string(&c - cases) + ".sh";
    std::string script = "#!/bin/sh\n";
    for (const std::string& e : desktopEnv) {
      const auto eq = e.find('=');
      script += "export " + e.substr(0, eq) + "=" + shellQuoted(e.substr(eq + 1)) + "\n";
    }
    script += "exec xdg-open " + shellQuoted(c.target) + "\n";
    writeFile(opener, script);
    fs::permissions(opener, fs::perms::owner_all);
    const pid_t pid = startAndWait(opener);
    ASSERT_NE(pid, 0) << "no window of the program's own";
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string(),
              prefix + "/" + INSTALL_BINDIR + "/vitrel");
    // The entry's %u became the program's one argument.
    std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', '|');
    EXPECT_TRUE(cmdline.ends_with("vitrel|" + c.target + "|")) << cmdline;
    // What is on the command line is the first page: nothing was typed.
    EXPECT_TRUE(m_server.waitForRequests(c.request, 1, std::chrono::seconds(30)))
        << "xdg-open ran `vitrel " << c.target << "` but " << c.request << " was not asked for";
    m_app.reset();
  }
}

TEST_F(InstallTest, TheDebianPackagePassesLintian) {
  const std::string deb = buildPackage();
  ASSERT_FALSE(deb.empty());
  // Every error and warning fails it; what lintian only mentions (I:) does not.
  const Ran lint = run({"lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb},
                       {}, std::chrono::seconds(300));
  EXPECT_TRUE(lint.ok()) << lint.describe();
  for (const char* level : {"E: ", "W: "})
    EXPECT_EQ(lint.out.find(level), std::string::npos) << lint.describe();
  // Nothing of it runs at install or removal: the only control files are the package's
  // description and its checksums.
  const Ran control = run({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t | sort", deb});
  ASSERT_TRUE(control.ok()) << control.describe();
  EXPECT_EQ(control.out, "./control\n./md5sums\n");
  // Debian's hardening reached the package's own build: bind-now, and fortified functions
  // called, in the program and in its engine module.
  const std::string unpacked = s_root + "/unpacked";
  const Ran unpack = run({"dpkg-deb", "-x", deb, unpacked});
  ASSERT_TRUE(unpack.ok()) << unpack.describe();
  std::vector<std::string> binaries = {unpacked + "/usr/bin/vitrel"};
  for (const auto& e : fs::recursive_directory_iterator(unpacked + "/usr/lib"))
    if (e.path().filename() == "libvitrel-web-view.so") binaries.push_back(e.path().string());
  ASSERT_EQ(binaries.size(), 2u) << "no engine module in the package";
  for (const std::string& file : binaries) {
    SCOPED_TRACE(file);
    const Ran dynamic = run({"readelf", "-dW", file});
    EXPECT_NE(dynamic.out.find(" BIND_NOW"), std::string::npos) << dynamic.describe();
    const Ran symbols = run({"readelf", "-sW", "--dyn-syms", file});
    EXPECT_NE(symbols.out.find("_chk@"), std::string::npos) << "no fortified function called";
  }
}

TEST_F(InstallTest, TheDebianPackageInstallsRunsAndRemovesCleanly) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  const Ran already = run({"dpkg-query", "-W", "-f=${Status}", "vitrel"});
  ASSERT_EQ(already.out.find(" installed"), std::string::npos)
      << "a vitrel package is already installed here; this test would replace and remove it";

  const std::string deb = buildPackage();
  ASSERT_FALSE(deb.empty());

  // Libraries found by dpkg-shlibdeps, and what the engine starts or loads by name.
  const Ran depends = run({"dpkg-deb", "-f", deb, "Depends"});
  for (const char* p : {"libgtk-3-0", "libwebkit2gtk-4.1-0", "bubblewrap", "xdg-dbus-proxy",
                        "fonts-liberation", "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good"})
    EXPECT_NE(depends.out.find(p), std::string::npos) << p << " not in Depends: " << depends.out;

  const std::vector<std::string> apt = {"DEBIAN_FRONTEND=noninteractive"};
  // Another developer's apt may hold the lock for a while: wait for it rather than fail.
  const Ran install = run({"apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", deb},
                          apt, std::chrono::seconds(900));
  struct Removal {  // whatever happens below, the machine is left without the package
    std::vector<std::string> env;
    ~Removal() {
      if (run({"dpkg-query", "-W", "-f=${Status}", "vitrel"}).out.find(" installed") != std::string::npos)
        run({"apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "vitrel"}, env,
            std::chrono::seconds(900));
    }
  } removal{apt};
  ASSERT_TRUE(install.ok()) << install.describe();

  const Ran listed = run({"dpkg", "-L", "vitrel"});
  std::vector<std::string> owned;
  for (std::size_t at = 0, nl; (nl = listed.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string path = listed.out.substr(at, nl - at);
    if (fs::is_regular_file(path)) owned.push_back(path);
  }
  for (const std::string& want : std::vector<std::string>{"/usr/bin/vitrel", "/usr/share/applications/" + kDesktopFile,
                                 "/usr/share/metainfo/" + kAppId + ".metainfo.xml",
                                 "/usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png"})
    EXPECT_NE(std::find(owned.begin(), owned.end(), want), owned.end()) << want << "\n" << listed.out;

  const pid_t pid = startAndWait("/usr/bin/vitrel");
  ASSERT_NE(pid, 0) << "no window of the program's own";
  goToStartPage();
  EXPECT_TRUE(mappedModule(pid).starts_with("/usr/lib")) << mappedModule(pid);
  m_app.reset();

  const Ran remove = run({"apt-get", "remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "vitrel"},
                         apt, std::chrono::seconds(900));
  ASSERT_TRUE(remove.ok()) << remove.describe();
  // Without maintainer scripts or configuration files, nothing of it is left to purge.
  const Ran after = run({"dpkg-query", "-W", "-f=${Status}|${Conffiles}", "vitrel"});
  EXPECT_EQ(after.out.find(" installed"), std::string::npos) << after.out;
  EXPECT_TRUE(after.out.empty() || after.out.ends_with("|")) << "configuration left: " << after.out;
  for (const std::string& path : owned) EXPECT_FALSE(fs::exists(path)) << path << " left behind";
  run({"apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "vitrel"}, apt,
      std::chrono::seconds(900));
}

}  // namespace
}  // namespace e2e
