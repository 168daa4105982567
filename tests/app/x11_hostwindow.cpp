// The host window on a real X server: the overlay swallows the host's pointer input while
// the wizard runs, and the host receives the result as a _KALDEO_POST_MESSAGE
// ClientMessage. The "host" here is a plain X window of the test's own connection, and
// pointer input is real: the XTEST extension moves and clicks the server's pointer.
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>
#include <QtTest>

#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/logic/Entry.h"
#include "app/logic/Modules.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "app/ui/TxWizard.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/HostWindow.h"
#include "platform/UserPrompt.h"

namespace {

xcb_extension_t g_xtest = {"XTEST", 0};

class XHost {
 public:
  XHost() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel,
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, kX, kY, kW, kH, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    sync();
  }
  ~XHost() {
    if (c) xcb_disconnect(c);
  }
  bool ok() const { return c && !xcb_connection_has_error(c) && screen; }

  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  // XTEST FakeInput: type, detail, root position.
  void fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
    uint8_t buf[36] = {};
    buf[4] = type;
    buf[5] = detail;
    std::memcpy(buf + 12, &screen->root, 4);
    std::memcpy(buf + 24, &x, 2);
    std::memcpy(buf + 26, &y, 2);
    struct iovec parts[3];
    parts[2].iov_base = buf;
    parts[2].iov_len = sizeof buf;
    xcb_protocol_request_t req = {1, &g_xtest, 2, 1};
    xcb_send_request(c, 0, parts + 2, &req);
    sync();
  }

  // The keycode that gives keysym without modifiers (ASCII digits and lower-case letters are
  // their own keysyms); 0 when the keyboard has none.
  uint8_t keycodeOf(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    auto* r = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, first, setup->max_keycode - first + 1), nullptr);
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int n = xcb_get_keyboard_mapping_keysyms_length(r);
    const int per = r->keysyms_per_keycode;
    uint8_t code = 0;
    for (int i = 0; i < n && per > 0; i += per) {
      if (syms[i] == keysym) {
        code = static_cast<uint8_t>(first + i / per);
        break;
      }
    }
    std::free(r);
    return code;
  }

  // Real key strokes through XTEST, to the window that has the keyboard focus.
  void key(uint32_t keysym) {
    const uint8_t code = keycodeOf(keysym);
    fake(XCB_KEY_PRESS, code, 0, 0);
    fake(XCB_KEY_RELEASE, code, 0, 0);
    QTest::qWait(30);
  }
  void type(const char* text) {
    for (const char* p = text; *p; ++p) key(static_cast<unsigned char>(*p));
  }
  static constexpr uint32_t kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b, kDown = 0xff54,
                            kSpace = 0x20;

  // Does what a window manager does for the window the user turns to: raises it and gives it
  // the keyboard. Without a window manager, Qt may raise the form over a dialog it blocks, and
  // the keys that follow the pointer then go to the blocked form.
  void bringForward(xcb_window_t w) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    sync();
    pointAt(w);
  }

  // Moves the pointer onto a window (without a window manager the keyboard follows it).
  void pointAt(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr);
    if (g && t) fake(XCB_MOTION_NOTIFY, 0, t->dst_x + g->width / 2, t->dst_y + 10);
    std::free(g);
    std::free(t);
  }

  // Clicks inside the host window; the number of presses the host received.
  int clickInside() {
    drain();
    fake(XCB_MOTION_NOTIFY, 0, kX + 40, kY + 30);
    fake(XCB_BUTTON_PRESS, 1, 0, 0);
    fake(XCB_BUTTON_RELEASE, 1, 0, 0);
    int presses = 0;
    for (const auto& e : collect(std::chrono::milliseconds(300)))
      if ((e[0] & 0x7f) == XCB_BUTTON_PRESS) ++presses;
    return presses;
  }

  // The events of the host's connection that arrive within the time.
  std::vector<std::vector<uint8_t>> collect(std::chrono::milliseconds within) {
    std::vector<std::vector<uint8_t>> got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      sync();
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(e);
        got.emplace_back(bytes, bytes + 32);
        std::free(e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got;
  }
  void drain() { collect(std::chrono::milliseconds(50)); }

  // The first ClientMessage of the given type, as (data32[0..4]); empty when none came.
  std::vector<uint32_t> nextPosted() {
    const xcb_atom_t type = atom(HostWindow::kMessageType);
    for (const auto& raw : collect(std::chrono::milliseconds(500))) {
      if ((raw[0] & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      xcb_client_message_event_t ev;
      std::memcpy(&ev, raw.data(), sizeof ev);
      if (ev.type != type || ev.format != 32 || ev.window != window) continue;
      return {ev.data.data32, ev.data.data32 + 5};
    }
    return {};
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }

  std::vector<xcb_window_t> children() {
    std::vector<xcb_window_t> out;
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!r) return out;
    const xcb_window_t* w = xcb_query_tree_children(r);
    out.assign(w, w + xcb_query_tree_children_length(r));
    std::free(r);
    return out;
  }

  // The child of the host window under the pointer.
  xcb_window_t childUnderPointer() {
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
    const xcb_window_t child = r ? r->child : 0;
    std::free(r);
    return child;
  }

  // Top-level windows of a process that are mapped (its _NET_WM_PID).
  std::vector<xcb_window_t> viewableWindowsOf(qint64 pid) {
    std::vector<xcb_window_t> out;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return out;
    const xcb_window_t* w = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; ++i) {
      auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w[i]), nullptr);
      const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attr);
      if (viewable && cardinal(w[i], pidAtom, XCB_ATOM_CARDINAL) == static_cast<uint32_t>(pid))
        out.push_back(w[i]);
    }
    std::free(tree);
    return out;
  }

  uint32_t cardinal(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1), nullptr);
    uint32_t v = 0;
    if (r && xcb_get_property_value_length(r) >= 4) std::memcpy(&v, xcb_get_property_value(r), 4);
    std::free(r);
    return v;
  }

  std::vector<xcb_atom_t> atoms(xcb_window_t w, const char* property) {
    std::vector<xcb_atom_t> out;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r) {
      const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      out.assign(a, a + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }

  QString name(xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
    QString n;
    if (r)
      n = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                            xcb_get_property_value_length(r));
    std::free(r);
    return n;
  }

  // What the title-bar close button sends.
  void closeByTitleBar(xcb_window_t w) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    sync();
  }

  static constexpr int16_t kX = 60, kY = 50;
  static constexpr uint16_t kW = 320, kH = 200;
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t window = 0;
};

QString hostArgument(xcb_window_t w, const char* rest) {
  return QString::number(w) + QLatin1Char(',') + QString::fromUtf8(rest);
}

}  // namespace

class HostWindowX11 : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(std::getenv("DISPLAY"), "runs under xvfb-run");
    // Each run its own lock folder: a wizard of the person running the tests must not
    // refuse the starts below.
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
  }

  void overlaySwallowsPointerInputUntilEnabled() {
    XHost host;
    QVERIFY(host.ok());
    QCOMPARE(host.clickInside(), 1);  // the host hears clicks before the wizard starts

    HostWindow hw(host.window);
    QVERIFY(hw.exists());
    QVERIFY(hw.disable());
    QCOMPARE(host.children(), std::vector<xcb_window_t>{hw.overlayWindow()});
    QCOMPARE(host.clickInside(), 0);
    QCOMPARE(host.childUnderPointer(), hw.overlayWindow());

    hw.enable();
    QVERIFY(host.children().empty());
    QCOMPARE(host.clickInside(), 1);
  }

  void overlayGoesWithTheWizardsConnection() {
    XHost host;
    QVERIFY(host.ok());
    {
      HostWindow hw(host.window);
      QVERIFY(hw.disable());
      QCOMPARE(host.clickInside(), 0);
    }  // like a wizard that ends without enabling: the overlay dies with its connection
    QVERIFY(host.children().empty());
    QCOMPARE(host.clickInside(), 1);
  }

  void postedMessageCarriesNumberFunctionIdAndResult_data() {
    QTest::addColumn<int>("result");
    QTest::newRow("created") << 0;
    QTest::newRow("closed by the user") << 1;
    QTest::newRow("failed") << 2;
  }
  void postedMessageCarriesNumberFunctionIdAndResult() {
    QFETCH(int, result);
    XHost host;
    QVERIFY(host.ok());
    TCommandLine line;
    line.hostWindow = host.window;
    line.messageNumber = 49374;
    line.functionId = 5;
    line.hasArgument = true;
    THostLink link(line);
    QVERIFY(link.DisableHost());
    QCOMPARE(host.clickInside(), 0);
    QVERIFY(link.Finish(result));
    QCOMPARE(host.nextPosted(),
             (std::vector<uint32_t>{49374u, 5u, static_cast<uint32_t>(result), 0u, 0u}));
    QVERIFY(host.children().empty());  // enabled again
    QCOMPARE(host.clickInside(), 1);
  }

  void linkThatIsNeverFinishedReportsFailure() {
    XHost host;
    QVERIFY(host.ok());
    TCommandLine line;
    line.hostWindow = host.window;
    line.messageNumber = 700;
    line.functionId = 5;
    { THostLink link(line); }
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{700u, 5u, 2u, 0u, 0u}));
  }

  void badFunctionIdTellsTheHostThatTheStartFailed() {
    XHost host;
    QVERIFY(host.ok());
    ScriptedPrompt prompt;
    ScopedUserPrompt scoped(&prompt);
    TEntryStart start = BeginEntry({hostArgument(host.window, "801,五,/tmp/x.xml")});
    QCOMPARE(start.refusal, TStartRefusal::BadArguments);
    QCOMPARE(prompt.shown.size(), size_t(1));
    QCOMPARE(prompt.shown[0].text, QString::fromUtf8(kBadArgumentsMessage));
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{801u, 0u, 2u, 0u, 0u}));
    QVERIFY(host.children().empty());  // never disabled
  }

  void bringToFrontRaisesTheHostAboveOtherWindows() {
    XHost host;
    XHost other;  // mapped later, so it lies above the host
    QVERIFY(host.ok() && other.ok());
    auto stackIndex = [&](xcb_window_t w) {
      auto* r = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, host.screen->root), nullptr);
      const xcb_window_t* c = xcb_query_tree_children(r);
      const int n = xcb_query_tree_children_length(r);
      int index = -1;
      for (int i = 0; i < n; ++i)  // bottom to top
        if (c[i] == w) index = i;
      std::free(r);
      return index;
    };
    QVERIFY(stackIndex(host.window) < stackIndex(other.window));
    HostWindow hw(host.window);
    QVERIFY(hw.bringToFront());
    QVERIFY(stackIndex(host.window) > stackIndex(other.window));
  }

  // With the real cursor installed, the hourglass of any long step guards the launch, and
  // a launch leaves the default arrow behind.
  void qtCursorGuardsTheLaunchHook() {
    TQtScreenCursor cursor;
    IScreenCursor* previous = setScreenCursor(&cursor);
    ScriptedPrompt prompt;
    ScopedUserPrompt scoped(&prompt);
    int executed = 0;
    bool hourglassInside = false;
    struct Probe : TLaunchable, IKaldeoModule {
      int* count = nullptr;
      bool* hourglass = nullptr;
      void SetParams(const QStringList&) override {}
      int Execute(bool) override {
        ++*count;
        *hourglass = QGuiApplication::overrideCursor() &&
                     QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        return 1;
      }
    };
    RegisterModule(QStringLiteral("Probe"), [&] {
      auto m = std::make_unique<Probe>();
      m->count = &executed;
      m->hourglass = &hourglassInside;
      return m;
    });
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // e.g. the file being made
    QCOMPARE(ProcessLaunchHook(QStringLiteral("probe"), 1, QString()), -1);
    QCOMPARE(executed, 0);
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(ProcessLaunchHook(QStringLiteral("probe"), 1, QString()), 1);
    QCOMPARE(executed, 1);
    QVERIFY(hourglassInside);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(prompt.shown.empty());
    UnregisterModule(QStringLiteral("Probe"));
    setScreenCursor(previous);
  }

  void vanishedHostIsNotAnError() {
    xcb_window_t gone = 0;
    {
      XHost host;
      QVERIFY(host.ok());
      gone = host.window;
    }
    HostWindow hw(gone);
    QVERIFY(hw.connected());
    QVERIFY(!hw.exists());
    QVERIFY(!hw.disable());
    QVERIFY(!hw.bringToFront());
    QVERIFY(!hw.post(1, 5, 0));
  }

  // The real program beside a host window: a second start is refused while the first runs,
  // the first keeps the host disabled, and the title-bar close reports 1.
  void realWizardSecondStartAndTitleBarClose() {
    if (!prepareDemo() || !QFileInfo(binary("src/app/kaldeo-wizard")).isExecutable())
      QSKIP("kaldeo-wizard and kaldeo-gen are not built");
    XHost host;
    QVERIFY(host.ok());
    QProcess first;
    start(first, {hostArgument(host.window, "49374,5,") + out_.path() + "/chukan.xml"});
    const QString caption =
        QStringLiteral("内訳概況書のカルデオ from トルヴァネ財務会計10（内訳書）");
    const xcb_window_t form = waitForWindowNamed(host, first, caption);
    QVERIFY2(form != 0, "the wizard's window did not appear");
    // Each window carries exactly its own caption: nothing appended by the toolkit.
    QVERIFY2(waitForWindowNamed(host, first, QStringLiteral("ログイン")) != 0,
             "the logon window did not appear with its own caption");
    QVERIFY(logOnByKeys(host, first, "10", "kanri"));
    QCOMPARE(host.name(form), caption);
    QCOMPARE(host.cardinal(form, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW), host.window);
    const auto state = host.atoms(form, "_NET_WM_STATE");
    QVERIFY(std::find(state.begin(), state.end(), host.atom("_NET_WM_STATE_MODAL")) != state.end());
    QCOMPARE(host.children().size(), size_t(1));  // the overlay
    QCOMPARE(host.clickInside(), 0);

    QProcess second;
    start(second, {});
    const xcb_window_t box = waitForWindow(host, second);
    QVERIFY2(box != 0, "the refusal box did not appear");
    QCOMPARE(host.name(box), QStringLiteral("連動ﾃﾞｰﾀの作成"));
    host.closeByTitleBar(box);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 2);
    QCOMPARE(first.state(), QProcess::Running);  // the first one is not disturbed
    QCOMPARE(host.clickInside(), 0);

    host.closeByTitleBar(form);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 1);
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{49374u, 5u, 1u, 0u, 0u}));
    QVERIFY(host.children().empty());
    QCOMPARE(host.clickInside(), 1);
  }

  // Ctrl-C, SIGTERM or a hang-up while the wizard runs for a host: it closes through its
  // close path, the host gets its window back and is told 2; before, the signal killed it
  // and the host waited for a message that never came.
  void realWizardStoppedBySignalTellsTheHost_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void realWizardStoppedBySignalTellsTheHost() {
    QFETCH(int, signal);
    if (!prepareDemo() || !QFileInfo(binary("src/app/kaldeo-wizard")).isExecutable())
      QSKIP("kaldeo-wizard and kaldeo-gen are not built");
    XHost host;
    QVERIFY(host.ok());
    QProcess p;
    start(p, {hostArgument(host.window, "49374,5,") + out_.path() + "/stopped.xml"});
    const xcb_window_t form = waitForWindow(host, p);
    QVERIFY2(form != 0, "the wizard's window did not appear");
    QCOMPARE(host.children().size(), size_t(1));  // the overlay
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{49374u, 5u, 2u, 0u, 0u}));
    QVERIFY(host.children().empty());
    QCOMPARE(host.clickInside(), 1);
  }

  // Cancelling the logon ends the program: the host is told 2 and no logon entry is left,
  // also after a refused attempt. The refusal's box carries the application's title as it is.
  void realWizardLogonCancelledEndsWithTwoAndNoEntry() {
    if (!prepareDemo() || !QFileInfo(binary("src/app/kaldeo-wizard")).isExecutable())
      QSKIP("kaldeo-wizard and kaldeo-gen are not built");
    XHost host;
    QVERIFY(host.ok());
    QProcess p;
    start(p, {hostArgument(host.window, "49374,7,") + out_.path() + "/never.xml"});
    const xcb_window_t logon = waitForWindowNamed(host, p, QStringLiteral("ログイン"));
    QVERIFY2(logon != 0, "the logon window did not appear");
    const xcb_window_t form = waitForWindowNamed(host, p, kCaption);
    QVERIFY(form != 0);
    host.pointAt(logon);
    host.type("10");
    host.key(XHost::kTab);
    host.type("wrong");
    host.key(XHost::kReturn);
    host.key(XHost::kReturn);
    xcb_window_t box = 0;
    for (int i = 0; i < 100 && !box; ++i) {
      // The logon's "接続中" window comes and goes before the box.
      for (xcb_window_t w : host.viewableWindowsOf(p.processId()))
        if (w != logon && w != form && host.name(w) != QStringLiteral("接続中")) box = w;
      if (!box) QTest::qWait(100);
    }
    QVERIFY2(box != 0, "the refusal box did not appear");
    QCOMPARE(host.name(box), kCaption);
    // The logon window takes keys again only once the box has gone: on a loaded machine that
    // is not within any fixed time, and an Escape sent earlier is lost. A Return that reached
    // the box before it took keys is sent again, raised and focused as a window manager
    // would; the box is looked for before each, so a late Return never lands on the logon.
    bool boxGone = false;
    for (int i = 0; i < 300 && !boxGone; ++i) {
      const std::vector<xcb_window_t> shown = host.viewableWindowsOf(p.processId());
      boxGone = std::find(shown.begin(), shown.end(), box) == shown.end();
      if (boxGone) break;
      if (i % 30 == 0) {
        host.bringForward(box);
        host.key(XHost::kReturn);
      }
      QTest::qWait(100);
    }
    QVERIFY2(boxGone, "the refusal box did not go");
    // Escape until the wizard ends: a key that reached the logon window before the window
    // manager gave it the focus back is sent again.
    for (int i = 0; i < 10 && p.state() != QProcess::NotRunning; ++i) {
      host.bringForward(logon);
      host.key(XHost::kEscape);
      p.waitForFinished(3000);
    }
    // waitForFinished() is false for a process that has already finished.
    QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{49374u, 7u, 2u, 0u, 0u}));
    QCOMPARE(logonEntries(), 0);
    QVERIFY(!QFileInfo::exists(out_.path() + "/never.xml"));
  }

  // The form's creation refuses (no AppInfo.ini): the host is still enabled and told 2.
  void realWizardRefusedCreationTellsTheHost() {
    if (!prepareDemo() || !QFileInfo(binary("src/app/kaldeo-wizard")).isExecutable())
      QSKIP("kaldeo-wizard and kaldeo-gen are not built");
    XHost host;
    QVERIFY(host.ok());
    QTemporaryDir emptyProgram;
    QProcess p;
    start(p, {hostArgument(host.window, "900,5,/tmp/x.xml")}, emptyProgram.path());
    const xcb_window_t box = waitForWindow(host, p);
    QVERIFY2(box != 0, "the AppInfo.ini box did not appear");
    QCOMPARE(host.children().size(), size_t(1));  // disabled while the box is up
    host.closeByTitleBar(box);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{900u, 5u, 2u, 0u, 0u}));
    QVERIFY(host.children().empty());
  }

  // The form itself with a host: page 2 starts the data selection through the framework's
  // launch slot and the registry, the file is created, and the host is told 0.
  void realFormCreatedFileReportsZero() {
    if (!prepareDemo()) QSKIP("kaldeo-gen is not built");
    for (auto it = demoEnv_.cbegin(); it != demoEnv_.cend(); ++it)
      qputenv(it.key().toLatin1().constData(), it.value().toLocal8Bit());
    XHost host;
    QVERIFY(host.ok());
    ScriptedPrompt prompt;
    ScopedUserPrompt scoped(&prompt);

    QStringList received;
    std::filesystem::path chosen;
    struct SelectionModule : TLaunchable, IKaldeoModule {
      QStringList* params = nullptr;
      std::filesystem::path folder;
      void SetParams(const QStringList& lines) override { *params = lines; }
      int Execute(bool) override {
        systemDef().dataPath = folder;
        return 1;
      }
    };
    RegisterModule(QStringLiteral("QmDataSenkaku"), [&] {
      auto m = std::make_unique<SelectionModule>();
      m->params = &received;
      m->folder = chosen;
      return m;
    });

    TCommandLine line;
    line.hostWindow = host.window;
    line.messageNumber = 49374;
    line.functionId = 5;
    line.hostTargetFile = out_.path() + QStringLiteral("/from-host.xml");
    line.hasArgument = true;
    THostLink link(line);
    InstallWizardHooks();
    QVERIFY(link.DisableHost());
    TWizardStartInfo info;
    info.hasCommandLine = true;
    info.hostWindow = line.hostWindow;
    info.message = line.messageNumber;
    info.functionId = line.functionId;
    info.hostTargetFile = line.hostTargetFile;
    int result = -1;
    {
      TFrameworkLauncher launcher;
      auto form = std::make_unique<TForm1>(info);
      form->setModuleLauncher(&launcher);
      QVERIFY(!form->creationRefused());
      QVERIFY(form->startUpInitialisation());
      ConnectDataCheckHook(DM());
      chosen = environment().dataDir / "data" / "0001";
      QVERIFY(std::filesystem::exists(chosen));
      // The logon is not part of this test: the administrator may use every data set.
      systemDef().jobLevel = 9;
      systemDef().groupCode = 10000;
      systemDef().loginCode = 10;
      MakeTransientForHost(form.get(), line.hostWindow);
      form->setFirstShowLogon([] { return true; });
      form->show();
      QVERIFY(QTest::qWaitForWindowExposed(form.get()));
      QTest::mouseClick(form->nextButton(), Qt::LeftButton);
      QTest::mouseClick(form->findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
      QCOMPARE(received, (QStringList{"SyoriType=3", "JyokenSet=1", "DataType=-13", "CodeType=0",
                                      "DataVerMajor=10", "FormStyle=2"}));
      QVERIFY(form->dataConnection()->connected());
      QTest::mouseClick(form->nextButton(), Qt::LeftButton);  // page 3
      QTest::mouseClick(form->nextButton(), Qt::LeftButton);  // page 5 (no page 4)
      QCOMPARE(form->wizard()->currentPageName(), QStringLiteral("page5"));
      QCOMPARE(host.clickInside(), 0);
      QTest::mouseClick(form->nextButton(), Qt::LeftButton);  // 完了
      result = form->resultCode();
    }
    ClearWizardHooks();
    UnregisterModule(QStringLiteral("QmDataSenkaku"));
    if (DataModuleExists()) DestroyDataModule();
    QCOMPARE(result, 0);
    QVERIFY(QFileInfo::exists(line.hostTargetFile));
    QVERIFY(link.Finish(result));
    QCOMPARE(host.nextPosted(), (std::vector<uint32_t>{49374u, 5u, 0u, 0u, 0u}));
    QVERIFY(host.children().empty());
  }

 private:
  QString binary(const char* relative) const {
    return QStringLiteral(KALDEO_BINARY_DIR "/") + QLatin1String(relative);
  }

  // A demo installation made by the generator, once.
  bool prepareDemo() {
    if (!demoEnv_.isEmpty()) return true;
    if (!QFileInfo(binary("schema/kaldeo-gen")).isExecutable()) return false;
    QProcess gen;
    gen.start(binary("schema/kaldeo-gen"),
              {QStringLiteral("demo"), demo_.path() + QStringLiteral("/demo"),
               QStringLiteral("--entries"), QStringLiteral("20")});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0) {
      qWarning() << gen.readAllStandardError();
      return false;
    }
    QFile envFile(demo_.path() + QStringLiteral("/demo/kaldeo.env"));
    if (!envFile.open(QIODevice::ReadOnly)) return false;
    for (const QString& l : QString::fromLocal8Bit(envFile.readAll()).split('\n')) {
      static const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='(.*)'$"));
      const auto m = exportLine.match(l.trimmed());
      if (m.hasMatch()) demoEnv_.insert(m.captured(1), m.captured(2));
    }
    return !demoEnv_.isEmpty();
  }

  void start(QProcess& p, const QStringList& args, const QString& programDir = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = demoEnv_.cbegin(); it != demoEnv_.cend(); ++it) env.insert(it.key(), it.value());
    if (!programDir.isEmpty()) env.insert(QStringLiteral("KALDEO_PROGRAM_DIR"), programDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(binary("src/app/kaldeo-wizard"), args);
    QVERIFY(p.waitForStarted());
  }

  // Rows of the demo installation's logged-on list (read once no wizard runs).
  int logonEntries() {
    const std::filesystem::path sys =
        std::filesystem::path(
            demoEnv_.value(QStringLiteral("KALDEO_COMMON_APPDATA")).toStdString()) /
        "TolvaneZaimu" / "data" / "qzdef.fdb";
    fb::prepareEmbeddedEnvironment(
        demoEnv_.value(QStringLiteral("KALDEO_FIREBIRD_LOCK")).toStdString());
    fb::Database db;
    db.setDatabaseName(sys.string());
    db.params() = fb::connectionParams("SYSDBA", "masterkey");
    db.setEmbeddedOnly(true);
    db.connect();
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Query q(tr);
    q.setSql("SELECT COUNT(*) FROM LOGONUSERLIST");
    q.execQuery();
    const int n = q.field(0).asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return n;
  }

  const QString kCaption =
      QStringLiteral("内訳概況書のカルデオ from トルヴァネ財務会計10（内訳書）");

  // The mapped top-level window of the process with that _NET_WM_NAME, within 60 s.
  xcb_window_t waitForWindowNamed(XHost& host, QProcess& p, const QString& name) {
    for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
      for (xcb_window_t w : host.viewableWindowsOf(p.processId())) {
        if (host.name(w) == name) {
          QTest::qWait(300);
          return w;
        }
      }
      QTest::qWait(100);
    }
    return 0;
  }

  // Logs the demo administrator on in the logon window by keys.
  bool logOnByKeys(XHost& host, QProcess& p, const char* code, const char* password) {
    const xcb_window_t logon = waitForWindowNamed(host, p, QStringLiteral("ログイン"));
    if (logon == 0) return false;
    host.pointAt(logon);
    host.type(code);
    host.key(XHost::kTab);
    host.type(password);
    host.key(XHost::kReturn);  // to OK
    host.key(XHost::kReturn);  // OK
    for (int i = 0; i < 100; ++i) {
      const auto w = host.viewableWindowsOf(p.processId());
      if (std::find(w.begin(), w.end(), logon) == w.end()) return true;
      QTest::qWait(100);
    }
    return false;
  }

  // The first mapped top-level window of the process, within 60 s.
  xcb_window_t waitForWindow(XHost& host, QProcess& p) {
    for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
      const auto w = host.viewableWindowsOf(p.processId());
      if (!w.empty()) {
        QTest::qWait(300);  // let the program settle into its event loop
        return w.front();
      }
      QTest::qWait(100);
    }
    return 0;
  }

  QTemporaryDir demo_;
  QTemporaryDir out_;
  QMap<QString, QString> demoEnv_;
  QTemporaryDir runtime_;
};

// Under xvfb-run there is no session bus; libdbus's attempt to start one keeps an
// allocation that LeakSanitizer reports in the sanitizer build. Nothing here uses the bus,
// so this process and the wizards it starts are told there is none.
int main(int argc, char** argv) {
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  int rc = 0;
  {
    QApplication app(argc, argv);
    HostWindowX11 test;
    rc = QTest::qExec(&test, argc, argv);
  }
  fb::shutdownEngine();
  return rc;
}
#include "x11_hostwindow.moc"
