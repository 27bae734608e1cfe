// A forced update the user accepts, on a real X display with a small screen
// (Xvfb, 800 x 600), in a test program of its own (Qt takes its window system
// once per process). Its download address, a signed link, is no https
// address: the program shows it in a box as it quits. One as long as they
// come: the box and its buttons are on the screen; after Copy the box stays
// open and another program on the display reads the whole address from the
// clipboard; OK ends the box, and then the program. Shorter ones that fit
// show whole, without a scroll bar; Escape and the close button end the box
// as OK does.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTextEdit>

#include <cstdlib>
#include <memory>

#include "core/events/posted_events.h"
#include "tests/kit/address_view.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/modal_script.h"
#include "tests/kit/session_bus.h"
#include "tests/kit/xvfb_display.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

struct SmallDesktop {
  XvfbDisplay display{"800x600x24"};
  SessionBus bus;
};

SmallDesktop *g_desktop = nullptr;

// The start of a signed download link the program refuses (not https).
const char kRefusedLink[] = "http://dl.example.com/quillfern/2.0.0/setup.run?X-Expires=1900000000&X-Signature=";

// Offers a forced update of `address` to the window (the user is asked, and
// the program quits).
void OfferForcedUpdate(Quillfern *window, const QString &address) {
  _QFUPDATEINFO offer;
  offer.version = "9.9";
  offer.download_url = address;
  offer.force_update = true;
  offer.begintimer = true;
  PostKvEvent<QfUpdateOfferEvent>(window, offer);
}

class UpdateAtQuit : public WindowTest {
 protected:
  void SetUp() override {
    if (!g_desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << g_desktop->display.Error();
    ASSERT_TRUE(g_desktop->bus.Running()) << "no D-Bus session bus: " << g_desktop->bus.Error();
  }
};

// The clipboard's text as another program on the display pastes it. The GUI
// loop runs meanwhile: this process hands over what it copied from there.
QString PastedElsewhere() {
  QProcess reader;
  reader.start(QStringLiteral(QF_CLIPBOARD_TEXT), QStringList());
  if (!ProcessUntil([&] { return reader.state() == QProcess::NotRunning; }, 30)) {
    reader.kill();
    reader.waitForFinished();
    return QStringLiteral("(the reader did not end)");
  }
  return QString::fromUtf8(reader.readAllStandardOutput());
}

bool OnScreen(const QRect &screen, QWidget *widget) {
  return screen.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

TEST_F(UpdateAtQuit, TheRefusedAddressIsOnTheScreenAndCanBePastedAfterCopyWhileTheBoxIsOpen) {
  MakeWindow();
  window->show();
  QSettings().setValue("settings/autoupdate", false);
  QString address = kRefusedLink;
  for (int i = 0; address.size() < 3000; ++i) address += QChar('a' + i * 7 % 26);

  bool shown = false, boxOnScreen = false, buttonsOnScreen = true, openAfterCopy = false;
  QString inField, pasted;
  ModalScript boxes({QMessageBox::Yes});
  boxes.OnBox([&](QMessageBox *box) {
    QTextEdit *field = ShownAddressField(box);
    if (!field) return false;
    shown = true;
    inField = field->toPlainText();
    const QRect screen = box->screen()->availableGeometry();
    boxOnScreen = screen.contains(box->frameGeometry());
    QAbstractButton *copy = nullptr;
    for (QAbstractButton *button : box->buttons()) {
      buttonsOnScreen = buttonsOnScreen && OnScreen(screen, button);
      if (button->text() == QLatin1String("Copy")) copy = button;
    }
    if (!copy) return false;
    copy->click();
    openAfterCopy = box->isVisible();
    pasted = PastedElsewhere();
    if (QAbstractButton *ok = box->button(QMessageBox::Ok)) ok->click();
    return true;
  });
  OfferForcedUpdate(window.get(), address);
  ASSERT_TRUE(RunUntilQuit());
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 9.9 is now available. Update now?");
  ASSERT_TRUE(shown) << "the refused address was not shown";
  EXPECT_EQ(inField.toStdString(), address.toStdString());
  EXPECT_TRUE(boxOnScreen) << "the box leaves the screen";
  EXPECT_TRUE(buttonsOnScreen) << "a button is off the screen";
  EXPECT_TRUE(openAfterCopy) << "Copy closed the box the program ends with";
  EXPECT_EQ(pasted.toStdString(), address.toStdString());
}

struct FittingCase {
  int length;
  bool escape;  // else the window's close button ends the box
};

class FittingAddressAtQuit : public UpdateAtQuit, public ::testing::WithParamInterface<FittingCase> {};

TEST_P(FittingAddressAtQuit, ShowsWholeWithoutAScrollBarAndEndsAsWithOk) {
  const FittingCase &c = GetParam();
  MakeWindow();
  window->show();
  QSettings().setValue("settings/autoupdate", false);
  const QString address = SignedLink(c.length, kRefusedLink);
  bool shown = false, closed = false;
  AddressView seen;
  ModalScript boxes({QMessageBox::Yes});
  boxes.OnBox([&](QMessageBox *box) {
    if (!ShownAddressField(box)) return false;
    shown = true;
    seen = SeeAddress(box);
    closed = CloseWithoutButtons(box, c.escape);
    return true;
  });
  OfferForcedUpdate(window.get(), address);
  ASSERT_TRUE(RunUntilQuit());
  ASSERT_TRUE(shown) << "the refused address was not shown";
  EXPECT_TRUE(seen.onScreen);
  EXPECT_EQ(seen.characters, address.size());
  EXPECT_FALSE(seen.scrollBar) << "a scroll bar shows";
  EXPECT_FALSE(seen.scrolls) << "some of the address lies beyond a scroll";
  EXPECT_TRUE(seen.AllLinesVisible()) << "a line is cut";
  EXPECT_TRUE(closed) << "the box stayed open";
}

INSTANTIATE_TEST_SUITE_P(Lengths, FittingAddressAtQuit,
                         ::testing::Values(FittingCase{300, true}, FittingCase{470, false}, FittingCase{600, true},
                                           FittingCase{800, false}, FittingCase{1000, true}),
                         [](const ::testing::TestParamInfo<FittingCase> &info) {
                           return std::to_string(info.param.length) + (info.param.escape ? "Escape" : "Close");
                         });

}  // namespace

int main(int argc, char **argv) {
  std::unique_ptr<SmallDesktop> desktop;
  WindowTestProgram program(argc, argv, [&desktop] {
    desktop = std::make_unique<SmallDesktop>();
    if (!desktop->display.Running()) return;
    setenv("DISPLAY", desktop->display.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No OpenGL: Qt's GL integration for X, loaded and unloaded again, leaves
    // its allocations behind.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // Without a bus of its own Qt would fork the test to start one.
    if (desktop->bus.Running()) setenv("DBUS_SESSION_BUS_ADDRESS", desktop->bus.Address().c_str(), 1);
  });
  g_desktop = desktop.get();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
