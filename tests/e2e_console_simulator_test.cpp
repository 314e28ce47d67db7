// The console end to end: the real window, the termios port and real timers, against the device
// simulator on a pseudo-terminal.
#include "console/Unit1.h"
#include "platform/comnames.h"
#include "platform/components.h"
#include "platform/devreg_sysfs.h"
#include "platform/dialogs.h"
#include "platform/serial_posix.h"
#include "platform/text.h"
#include "tests/sim/device_simulator.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

using namespace std::chrono_literals;

// Bound in milliseconds for every qWaitFor poll in these tests.
constexpr int WaitMs = 5000;

// CPU time used by the calling thread alone, in microseconds, so time spent asleep or in other
// threads is not counted.
std::int64_t ThreadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example 2 s and 345678000 ns give 2345678 µs.
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// Each test gets its own temporary directory with the simulator linked in it as COM7, and the port
// names, serial port and device registry all look only there. Members are built in declaration
// order, so comDir exists before the names use its path, and the names exist before the serial
// port and registry take them.
struct EndToEndTest : ::testing::Test {
    QTemporaryDir comDir;
    sim::DeviceSimulator device;
    platform::ScriptedDialogBackend boxes;
    // Sends the window's message boxes to boxes for the fixture's lifetime, so tests read them
    // back through boxes.shown().
    platform::ScopedDialogs useBoxes{boxes};
    platform::ComNames comNames{platform::ComNamesRoots{.comDir = comDir.path().toStdString()}};
    platform::PosixSerial serial{comNames};
    platform::SysfsDeviceRegistry registry{comNames};
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        ASSERT_TRUE(comDir.isValid());
        // Linked before the window is built, so the port list already holds COM7 without a search
        // click.
        device.linkAs(comDir.path().toStdString(), 7);
        form = std::make_unique<TForm1>(nullptr, serial, registry);
    }

    // Opens COM7 as a user would: picking the list item copies its number into lblPort, then the
    // port button opens it.
    void openFromTheList()
    {
        ASSERT_EQ(form->ListCOMPORTS->count(), 1);
        ASSERT_TRUE(form->ListCOMPORTS->itemText(0).startsWith(QStringLiteral("COM7 ")));
        // activated is emitted by hand because the console reacts to the user's pick;
        // setCurrentIndex would not emit it.
        emit form->ListCOMPORTS->activated(0);
        ASSERT_EQ(form->lblPort->text(), QStringLiteral("7"));
        form->Open_port->click();
        ASSERT_TRUE(form->IsPortOpen());
    }

    void enterProgrammingMode()
    {
        // The simulator announces programming mode, and the wait lasts until the console reports
        // its loader ready.
        device.announceProgrammingMode();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->IsLoaderReady(); }, WaitMs));
    }

    bool waitForMemo(const QString& line)
    {
        return QTest::qWaitFor([&] { return form->Memo1->toPlainText().contains(line); }, WaitMs);
    }
};

TEST_F(EndToEndTest, ProgrammingModeCommandsAndTheReturnToNormalOperation)
{
    openFromTheList();
    enterProgrammingMode();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->iLedReady->Active(); }, WaitMs));

    // Index 1, interval 45 and the ticked checkbox are what the p frame below must carry.
    form->ComboBoxNoSens->setCurrentIndex(1);
    form->Intrval_Lbl->setText(QStringLiteral("45"));
    form->ChkBx_Gerk->setChecked(true);
    form->ButChngPLLset->click();
    form->Lbl_ID_dev->setText(QStringLiteral("0123"));
    // The handler is called directly because its page is disabled, and click() does nothing on a
    // disabled button.
    form->ButCh_ID_devClick(form->ButCh_ID_dev);
    ASSERT_TRUE(device.waitForFrames(2, 5s));

    const auto frames = device.frames();
    // The p frame carries the combo index as its parameter and four data bytes: '2', the interval
    // digits '4' and '5', then 'G'.
    EXPECT_EQ(frames[0].command(), 'p');
    EXPECT_EQ(frames[0].param(), 1);
    EXPECT_EQ(frames[0].length(), 4);
    EXPECT_EQ(frames[0].data()[0], '2');
    EXPECT_EQ(frames[0].data()[1], '4');
    EXPECT_EQ(frames[0].data()[2], '5');
    EXPECT_EQ(frames[0].data()[3], 'G');
    EXPECT_EQ(frames[1].command(), 'i');
    // "0123" travels as the number 123, which is 0x7B, low byte first: 0x7B, then 0x00.
    EXPECT_EQ(frames[1].data()[0], 0x7B);
    EXPECT_EQ(frames[1].data()[1], 0x00);

    form->ButExit->click();  // the device answers O: programming mode ends
    ASSERT_TRUE(device.waitForFrames(3, 5s));
    // The third frame is the x command; once the device has answered, both the loader ready state
    // and the indicator go off.
    EXPECT_EQ(device.frames()[2].command(), 'x');
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->IsLoaderReady(); }, WaitMs));
    EXPECT_FALSE(form->iLedReady->Active());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(EndToEndTest, ReplyYIsAnsweredWithSBeforeItsTextAppears)
{
    openFromTheList();
    // While the pane takes the text the console can write nothing more: the s frame reaches the
    // device only if it was already on the line.
    bool sentBeforeShown = false;
    // The slot blocks the window's thread for up to 2 s inside textChanged, so the frame can only
    // be counted if it was written before the text was appended.
    QObject::connect(form->Memo1, &QPlainTextEdit::textChanged, [&] { sentBeforeShown = device.waitForFrames(1, 2s); });
    device.sendText('Y', QStringLiteral("Загрузчик готов"));
    ASSERT_TRUE(waitForMemo(QStringLiteral("Загрузчик готов")));
    EXPECT_TRUE(sentBeforeShown);
    EXPECT_EQ(device.frames()[0].command(), 's');
}

TEST_F(EndToEndTest, ResendRequestsAreServedUpToTheLimit)
{
    openFromTheList();
    enterProgrammingMode();
    form->ButExit->click();
    // The device stays silent to x, so the console keeps waiting for that reply.
    device.setAnswer('x', std::nullopt);
    ASSERT_TRUE(device.waitForFrames(1, 5s));
    // 21 requests: 20 are served with a copy of the x frame, which leaves the device holding 21
    // equal frames, and the request past the limit opens the error box instead.
    for (int i = 0; i < 21; ++i)
        device.requestResend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown().empty(); }, WaitMs));
    ASSERT_TRUE(device.waitForFrames(21, 5s));
    const auto frames = device.frames();
    EXPECT_EQ(frames.size(), 21u);
    for (const auto& frame : frames)
        EXPECT_EQ(frame.bytes, frames[0].bytes);
    EXPECT_EQ(boxes.shown()[0].request.text, QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание"));
}

TEST_F(EndToEndTest, RepliesGoOnArrivingWhileABoxOfThePollIsOpen)
{
    openFromTheList();
    // With ErrCount already at 20, a single resend request reaches the limit and opens the box.
    form->ErrCount = 20;
    bool shownWhileOpen = false;
    // The scripted box runs this while it is open: the device sends a text, and the wait succeeds
    // only if replies are still taken in meanwhile.
    boxes.expect({platform::IDOK, [&] {
                      device.sendText('b', QStringLiteral("пока открыто окно"));
                      shownWhileOpen = waitForMemo(QStringLiteral("пока открыто окно"));
                  }});
    device.requestResend();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown().empty(); }, WaitMs));
    EXPECT_TRUE(shownWhileOpen);
}

TEST_F(EndToEndTest, NoiseAndBrokenRepliesDoNotDisturbTheNextReply)
{
    openFromTheList();
    // Stray bytes, a b reply with a bad check and a partial Z reply all come before the real
    // reply.
    device.sendStrayBytes(25);
    device.sendBadCheckReply('b', std::vector<std::uint8_t>{'o', 'k'});  // only T replies are checked
    device.sendPartialReply('Z', 30);
    ASSERT_TRUE(waitForMemo(QStringLiteral("ok")));
    // The half reply holds the poll until its wait gives up (about 0.6 s); the reply after that
    // comes through whole.
    QTest::qWait(1000);
    device.sendText('b', QStringLiteral("после шума"));
    EXPECT_TRUE(waitForMemo(QStringLiteral("после шума")));
    EXPECT_TRUE(boxes.shown().empty());
}

// The X reply closes the port, stops Timer1, clears the loader ready state and restores the
// opening text of the port button; a click then opens the same port again.
TEST_F(EndToEndTest, ReplyXClosesThePortAndTheConsoleCanOpenItAgain)
{
    openFromTheList();
    enterProgrammingMode();
    device.sendReply('X');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsPortOpen(); }, WaitMs));
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->IsLoaderReady());
    EXPECT_EQ(form->Open_port->text(), QStringLiteral("Открыть порт"));
    form->Open_port->click();
    EXPECT_TRUE(form->IsPortOpen());
}

TEST_F(EndToEndTest, ASecondConsoleCannotOpenAPortInUse)
{
    openFromTheList();
    // A second serial object over the same port names, so this process tries to open COM7 twice.
    platform::PosixSerial otherSerial{comNames};
    TForm1 other(nullptr, otherSerial, registry);
    other.lblPort->setText(QStringLiteral("7"));
    other.Open_port->click();
    EXPECT_FALSE(other.IsPortOpen());
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The literal escapes each backslash, so the shown text names the port as \\.\COM7.
    EXPECT_EQ(boxes.shown()[0].request.text, QStringLiteral("Невозможно открыть \\\\.\\COM7 порт"));
}

// A cut line stays readable for ever with nothing to read: the console neither spins nor shows a
// storm of boxes, the port button closes the port, and it opens again once a device is back.
TEST_F(EndToEndTest, ACutLineDoesNotSpinAndThePortReopensWhenTheDeviceIsBack)
{
    openFromTheList();
    device.closeLine();
    // A short wait lets the console meet the cut line before the measurement starts.
    QTest::qWait(100);
    const std::int64_t cpuBefore = ThreadCpuUs();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTest::qWait(1500);
    const auto wallUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wallBefore);
    // CPU time must stay under a twentieth of wall time: over 1500 ms, less than 75 ms of CPU.
    EXPECT_LT(ThreadCpuUs() - cpuBefore, wallUs.count() / 20);  // below 5 % of a core
    // At most one box for the whole cut, however many polls fail.
    EXPECT_LE(boxes.shown().size(), 1u);
    // The port button closes the open port even with the line cut.
    form->Open_port->click();
    EXPECT_FALSE(form->IsPortOpen());

    // A new simulator is linked under the same name, COM7, in the same directory.
    sim::DeviceSimulator back;
    back.linkAs(comDir.path().toStdString(), 7);
    form->Open_port->click();
    ASSERT_TRUE(form->IsPortOpen());
    back.announceProgrammingMode();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->IsLoaderReady(); }, WaitMs));
}

TEST_F(EndToEndTest, LineTestAndAFullSizeUpload)
{
    // 30720 bytes make 240 blocks of 128.
    QByteArray firmware(30720, Qt::Uninitialized);
    for (qsizetype i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<char>((i * 7 + i / 128) & 0xFF);
    const QString path = comDir.filePath(QStringLiteral("talvex.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(firmware);
    file.close();
    // The chooser answers with this path when Find_New_SW asks for a file.
    platform::ScriptedOpenFile chooser;
    chooser.answers = {path};
    platform::ScopedOpenFile useChooser{chooser};

    openFromTheList();
    enterProgrammingMode();
    // Both handlers are called directly because their page is disabled.
    form->Find_New_SWClick(form->Find_New_SW);
    ASSERT_EQ(form->BlockCount, 240);
    form->ButChangeSWClick(form->ButChangeSW);
    // The port button stays disabled for the whole upload; its return marks the end, bounded at 20
    // s.
    EXPECT_FALSE(form->Open_port->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Open_port->isEnabled(); }, 20000));

    const auto frames = device.frames();
    // 12 line-test t frames, one g, 240 n blocks and a closing q: 254 frames.
    ASSERT_EQ(frames.size(), 12u + 1 + 240 + 1);
    for (std::uint16_t i = 0; i < 12; ++i) {
        EXPECT_EQ(frames[i].command(), 't');
        EXPECT_EQ(frames[i].param(), i);
    }
    EXPECT_EQ(frames[12].command(), 'g');
    for (std::uint16_t block = 0; block < 240; ++block) {
        const auto& frame = frames[13 + block];
        ASSERT_EQ(frame.command(), 'n');
        EXPECT_EQ(frame.param(), block);
        // Each n frame carries the 128 bytes found at block × 128 in the file.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data().data()), 128), firmware.mid(block * 128, 128))
            << block;
    }
    EXPECT_EQ(frames.back().command(), 'q');
    // The closing q names the last block, 239.
    EXPECT_EQ(frames.back().param(), 239);
    EXPECT_TRUE(form->Memo1->toPlainText().contains(QStringLiteral("Связь хорошая. Тест завершен с 0 ошибками")));
    // The progress bar is hidden again once the upload has ended.
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
