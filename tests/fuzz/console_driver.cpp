/*
 * Runs the console window (TForm1) from a fuzz input. The input is read as a series of steps: feed
 * raw bytes or built replies into a fake serial line, move a manual clock, press buttons, type
 * into fields, pick choices, load image files, or make line calls fail. The Session owns the
 * clock, the wrapped fake line, the dialog backend and the window, which is built once; every run
 * resets the window to the state captured at construction. The line wrapper sees each write and
 * read: writes are checked as command frames, and failed reads and whole replies raise the number
 * of message boxes the current step may open. Each message box takes its answer from the input and
 * may run further steps inside its nested loop, and the run returns the writes, box texts and
 * violations it collected.
 */
#include "tests/fuzz/console_driver.h"

#include "console/LineTiming.h"
#include "console/Unit1.h"
#include "platform/application.h"
#include "platform/clock_manual.h"
#include "platform/components.h"
#include "platform/devreg_fake.h"
#include "platform/dialogs.h"
#include "platform/serial_fake.h"
#include "tests/fuzz/console_steps.h"
#include "tests/sim/sim_frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace fuzz {

namespace {

using platform::FakeSerial;
using platform::HANDLE;

// The only port each fake line offers; reset sets the window's port field to match it.
const std::string Com5 = "\\\\.\\COM5";
// Text of the "too many errors" box; sawRead looks for it among the open boxes to decide whether a
// reply is budgeted.
const QString ManyErrorsText = QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание");

// An operand byte counts delay in these units: byte 250 gives 1 000 ms.
constexpr int DelayUnitMs = 4;
// Files larger than this are not recorded as loaded images. A LoadImage size can reach 32 767
// bytes, so this limit can be passed.
constexpr std::int64_t ImageCapacity = 30720;
// Bytes per n frame block; used both to pad images and to compare blocks.
constexpr std::size_t BlockSize = 128;
// Virtual time the steps of one input may move on by: enough for a whole upload on a fast line,
// and every input stays quick to run.
constexpr std::int64_t TimeBudgetUs = 30'000'000;
// Every input starts at the same calendar second, so line-test bytes depend on the input only.
constexpr std::int64_t StartCalendarSeconds = 1'700'000'000;
// Bytes the output queue holds when no capacity is set.
constexpr std::uint32_t Unlimited = UINT32_MAX;

// Indexed by StepOp for violation messages; the asserts keep this table and both op enums the same
// length.
const char* const OpNames[] = {"RawNow", "RawAt", "RawPaced", "Reply", "Time", "Click", "Type",
                               "Select", "LoadImage", "Fail", "Drain", "ShortReads"};
static_assert(std::size(OpNames) == static_cast<std::size_t>(StepOp::Count));
// fail casts a SerialOp number straight to a FakeSerial::Op, so both enums must count the same.
static_assert(static_cast<int>(SerialOp::Count) == static_cast<int>(FakeSerial::Op::Count));

// The input's bytes; operands past its end read as zero.
class Input {
public:
    // The bytes are not copied, so data must outlive the run that reads them.
    void reset(const std::uint8_t* data, std::size_t size)
    {
        at_ = data;
        end_ = data + size;
    }
    bool atEnd() const { return at_ >= end_; }
    // Past the end it returns 0 and does not advance, so a step cut short reads zeros for its
    // remaining operands.
    std::uint8_t next() { return atEnd() ? 0 : *at_++; }
    Bytes take(std::size_t n)
    {
        // Clamped to what is left: asking for 10 with 3 bytes left yields 3.
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - at_));
        Bytes bytes(at_, at_ + n);
        at_ += n;
        return bytes;
    }
    // A length byte and then that many bytes: {3, a, b, c} gives {a, b, c}, and length 0 gives an
    // empty block.
    Bytes counted() { return take(next()); }

private:
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// Each byte becomes two upper-case hex digits and a space, so {0x0A, 0xFF} gives "0A FF ". digits
// holds those three characters plus the terminator.
std::string hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

bool isDigit(std::uint8_t b)
{
    return b >= '0' && b <= '9';
}

// The image as the console holds it: the file's bytes and 0xFF up to the end of the last block.
Bytes paddedImage(const Bytes& file)
{
    Bytes image = file;
    // Rounds up to whole blocks: a 300-byte file becomes 384 bytes, the last 84 of them 0xFF. An
    // empty file stays empty.
    image.resize((file.size() + BlockSize - 1) / BlockSize * BlockSize, 0xFF);
    return image;
}

// Builds file contents that depend only on fill: each byte is the previous one times 5 plus 1, mod
// 256. Fill 0 gives 0, 1, 6, 31, 156, 13.
Bytes imageContents(std::size_t size, std::uint8_t fill)
{
    Bytes contents(size);
    std::uint8_t value = fill;
    for (std::uint8_t& b : contents) {
        b = value;
        value = static_cast<std::uint8_t>(value * 5 + 1);
    }
    return contents;
}

}  // namespace

// Built once per driver and reused for every input; run brings it back to the captured start state
// each time.
class ConsoleDriver::Session {
public:
    Session();
    Outcome run(const std::uint8_t* data, std::size_t size);

private:
    // What one step opened and what its replies and clicks account for.
    struct StepAccount {
        // The value of stepNumber_ when the step began; nested steps take later numbers.
        std::size_t number;
        StepOp op;
        // Boxes shown while this step is the innermost one; boxes opened by steps nested inside a
        // box count against those nested steps.
        int boxes = 0;
        // Boxes this step's clicks, typing, loads and reads allow. A step that shows more is
        // reported as a violation.
        int budget = 0;
    };

    // While run holds ScopedDialogs, every message box of the window comes here and is answered by
    // showBox.
    class Boxes final : public platform::DialogBackend {
    public:
        explicit Boxes(Session& session) : session_(session) {}
        int show(const platform::MessageBoxRequest& request) override { return session_.showBox(request); }

    private:
        Session& session_;
    };

    // The fake line, renewed for every input, with every write and read seen on the way.
    class WatchedSerial final : public platform::SerialComm {
    public:
        // renew runs here so a line exists before the window is built on top of this wrapper.
        WatchedSerial(platform::Clock& clock, Session& session) : clock_(clock), session_(session) { renew(); }
        void renew()
        {
            // A new FakeSerial drops the queued bytes, failures, drain and capacity settings and
            // short reads of the previous input.
            fake_ = std::make_unique<FakeSerial>(clock_);
            fake_->addPort(Com5);
            // The driver sees every write and read itself.
            fake_->setLogging(false);
        }
        FakeSerial& fake() { return *fake_; }

        HANDLE CreateFile(const std::string& name) override { return fake_->CreateFile(name); }
        bool GetCommState(HANDLE h, platform::DCB& dcb) override { return fake_->GetCommState(h, dcb); }
        bool SetCommState(HANDLE h, const platform::DCB& dcb) override { return fake_->SetCommState(h, dcb); }
        bool EscapeCommFunction(HANDLE h, std::uint32_t func) override { return fake_->EscapeCommFunction(h, func); }
        bool ClearCommError(HANDLE h, std::uint32_t* errors, platform::COMSTAT* stat) override
        {
            return fake_->ClearCommError(h, errors, stat);
        }
        bool CloseHandle(HANDLE h) override { return fake_->CloseHandle(h); }
        std::unique_ptr<platform::InputWatch> WatchInput(HANDLE h) override { return fake_->WatchInput(h); }
        // sawWrite gets the full count requested and the bytes taken only when the call succeeded,
        // so a failed write counts as zero taken.
        bool WriteFile(HANDLE h, const void* bytes, std::uint32_t count, std::uint32_t* written) override
        {
            std::uint32_t taken = 0;
            const bool ok = fake_->WriteFile(h, bytes, count, &taken);
            if (written)
                *written = taken;
            session_.sawWrite(static_cast<const std::uint8_t*>(bytes), count, ok ? taken : 0);
            return ok;
        }
        // sawRead sees the buffer after the fake has filled it, along with both the count asked
        // for and the count got.
        bool ReadFile(HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* read) override
        {
            std::uint32_t got = 0;
            const bool ok = fake_->ReadFile(h, buffer, count, &got);
            if (read)
                *read = got;
            session_.sawRead(ok, static_cast<const std::uint8_t*>(buffer), count, got);
            return ok;
        }

    private:
        platform::Clock& clock_;
        Session& session_;
        std::unique_ptr<FakeSerial> fake_;
    };

    // The start state of what the console's steps change in the window.
    struct WidgetState {
        std::vector<std::pair<QLineEdit*, QString>> edits;
        std::vector<std::pair<QComboBox*, int>> combos;
        std::vector<std::pair<QCheckBox*, bool>> checks;
        std::vector<std::pair<QWidget*, bool>> enabled;
        std::vector<std::pair<QWidget*, bool>> hidden;
        // Only the open-port button's text and tooltip are captured.
        std::vector<std::tuple<QAbstractButton*, QString, QString>> captions;
        QString progressLabel;
        QSize progressLabelSize;
    };

    void captureStartState();
    void reset();
    void runStep(bool insideBox);
    void reply();
    QAbstractButton* button(Button which) const;
    QLineEdit* field(Field which) const;
    void click(std::uint8_t which);
    void type(std::uint8_t which, const Bytes& chars);
    void select(std::uint8_t which, std::uint8_t value);
    void loadImage(std::uint8_t lo, std::uint8_t hi, std::uint8_t fill);
    void fail(std::uint8_t which, std::uint8_t times);
    void moveTime(std::uint8_t t);
    void feedPaced(const Bytes& bytes);

    int showBox(const platform::MessageBoxRequest& request);
    void sawWrite(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t taken);
    void sawRead(bool ok, const std::uint8_t* buffer, std::uint32_t count, std::uint32_t got);
    void checkFrame(const std::uint8_t* bytes, std::uint32_t count);
    bool isBlockOfLoadedImage(std::uint16_t index, const std::uint8_t* data) const;
    void violation(const std::string& what);
    // The innermost running step, or null outside any step, such as during construction or reset.
    // Each caller that adds to a budget runs inside a step.
    StepAccount* currentStep() { return steps_.empty() ? nullptr : &steps_.back(); }

    // Declared before serial_, which takes a reference to it, so it is constructed first.
    platform::ManualClock clock_;
    Boxes boxes_{*this};
    platform::ScriptedOpenFile files_;
    WatchedSerial serial_{clock_, *this};
    platform::FakeDeviceRegistry registry_;
    // Image files are written here as image0.bin, image1.bin and so on, numbered by imageFiles_.
    QTemporaryDir imageDir_;
    // Declared after serial_ and registry_, which the window uses, so it is destroyed before them.
    std::unique_ptr<TForm1> form_;
    WidgetState start_;

    Input in_;
    Outcome out_;
    std::vector<StepAccount> steps_;
    std::size_t stepNumber_ = 0;
    std::int64_t timeUsed_ = 0;
    // Texts of the boxes currently open, with the innermost last.
    std::vector<QString> openBoxes_;
    // The rest of a frame whose write the line took only in part: the next write carries it.
    std::uint32_t pendingRest_ = 0;
    // Every padded image chosen during this input. Blocks of an earlier image still pass
    // checkFrame after another file is chosen.
    std::vector<Bytes> loadedImages_;
    // Contents of the last file written. A cancelled dialog reuses it.
    std::optional<Bytes> chosenFile_;
    int imageFiles_ = 0;
};

// The window is built under the manual clock, so any time it reads or timer it sets follows that
// clock.
ConsoleDriver::Session::Session()
{
    const platform::ScopedClock useClock(clock_);
    form_ = std::make_unique<TForm1>(nullptr, serial_, registry_);
    // Captured once, before any step, and restored by every reset.
    captureStartState();
}

void ConsoleDriver::Session::captureStartState()
{
    TForm1& f = *form_;
    for (QLineEdit* edit : f.findChildren<QLineEdit*>())
        start_.edits.emplace_back(edit, edit->text());
    for (QComboBox* combo : f.findChildren<QComboBox*>())
        start_.combos.emplace_back(combo, combo->currentIndex());
    for (QCheckBox* check : f.findChildren<QCheckBox*>())
        start_.checks.emplace_back(check, check->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{f.Open_port, f.lblPort, f.SpeedButton1, f.ListCOMPORTS})
        start_.enabled.emplace_back(w, w->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{f.ProgressBar1, f.LabelPrgrsBar})
        start_.hidden.emplace_back(w, w->isHidden());
    start_.captions.emplace_back(f.Open_port, f.Open_port->text(), f.Open_port->toolTip());
    start_.progressLabel = f.LabelPrgrsBar->text();
    start_.progressLabelSize = f.LabelPrgrsBar->size();
}

// The window as it is right after it was made, on a line of its own, at the same time of day.
void ConsoleDriver::Session::reset()
{
    TForm1& f = *form_;
    // The window lets go of what it holds of the line (its input watch) before the line is
    // replaced: the port closes as the user closes it, on a line that no longer fails.
    if (f.IsPortOpen()) {
        for (int op = 0; op < static_cast<int>(FakeSerial::Op::Count); ++op) {
            serial_.fake().failAlways(static_cast<FakeSerial::Op>(op), false);
            serial_.fake().failNext(static_cast<FakeSerial::Op>(op), 0);
        }
        f.Open_portClick(nullptr);
    }
    f.Timer1->SetEnabled(false);
    f.Timer2->SetEnabled(false);
    // The interval is set back as well, so an interval a previous run set does not carry into the
    // next one.
    f.Timer2->SetInterval(360);
    f.Timer3->SetEnabled(false);
    // No timer runs now, so moving on to the next whole second fires nothing.
    clock_.advanceUs(1'000'000 - clock_.nowUs() % 1'000'000);
    clock_.setCalendarSeconds(StartCalendarSeconds);
    // The line is replaced only after the window has closed its port on the old one.
    serial_.renew();

    // Fixed values for the window's transfer state: no image, no blocks, an empty receive buffer
    // and a frame holding only its start marker. An input never sees what the one before left.
    f.RxThreshold = 1;
    f.UploadMode = 0xFF;
    f.TxFrame = _SCmdFrame{};
    f.TxFrame.Bytes[0] = CmdStartMarker;
    f.LastCompleteFrame = f.TxFrame;
    f.FileName.clear();
    std::fill(std::begin(f.Image), std::end(f.Image), 0);
    f.ImageLoaded = 0;
    f.ImageSize = 0;
    f.BlockCount = 0;
    f.BlockIndex = 0;
    f.TestCount = 0;
    std::fill(std::begin(f.RxBuf), std::end(f.RxBuf), 0);
    f.ErrCount = 0;
    f.ReplyStart = nullptr;
    f.hCom = 0;

    // Signals are blocked so that restoring a field's text does not run the window's change
    // handlers, which could show boxes outside any step.
    for (const auto& [edit, text] : start_.edits) {
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    }
    for (const auto& [combo, index] : start_.combos) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    for (const auto& [check, checked] : start_.checks) {
        const QSignalBlocker quiet(check);
        check->setChecked(checked);
    }
    for (const auto& [widget, enabled] : start_.enabled)
        widget->setEnabled(enabled);
    for (const auto& [widget, hidden] : start_.hidden)
        widget->setHidden(hidden);
    for (const auto& [button, text, tip] : start_.captions) {
        button->setText(text);
        button->setToolTip(tip);
    }
    f.ProgressBar1->setValue(0);
    f.LabelPrgrsBar->setText(start_.progressLabel);
    f.LabelPrgrsBar->resize(start_.progressLabelSize);
    f.Memo1->clear();
    f.iLedReady->SetActive(false);
    f.Edit1->clear();
    // The user has picked the one port of the line.
    f.lblPort->setText(QStringLiteral("5"));
    // Nothing runs an event loop here: what the widgets posted for later is delivered now, so it
    // does not pile up from input to input.
    QCoreApplication::sendPostedEvents();

    // The driver's own per-input record is cleared along with the window.
    files_.answers.clear();
    files_.filtersAsked.clear();
    out_ = Outcome{};
    steps_.clear();
    stepNumber_ = 0;
    timeUsed_ = 0;
    openBoxes_.clear();
    pendingRest_ = 0;
    loadedImages_.clear();
    chosenFile_.reset();
    imageFiles_ = 0;
}

ConsoleDriver::Outcome ConsoleDriver::Session::run(const std::uint8_t* data, std::size_t size)
{
    // The clock, the boxes and the file dialog are the process's: this window's only while it runs.
    const platform::ScopedClock useClock(clock_);
    const platform::ScopedDialogs useBoxes(boxes_);
    const platform::ScopedOpenFile useFiles(files_);
    // Resets before reading, so the run does not depend on what the previous run left.
    reset();
    in_.reset(data, size);
    // Each step reads at least its op byte, so the loop always reaches the end.
    while (!in_.atEnd())
        runStep(false);
    // Moved out before the second reset clears out_.
    Outcome outcome = std::move(out_);
    // What the run built up goes again before it returns: libFuzzer takes memory a run keeps for
    // a leak and runs the input once more to look for it.
    reset();
    return outcome;
}

void ConsoleDriver::Session::runStep(bool insideBox)
{
    // Op byte modulo the 12 ops: byte 13 gives op 1, RawAt.
    const auto op = static_cast<StepOp>(in_.next() % static_cast<std::uint8_t>(StepOp::Count));
    // Pushed before the step acts, so boxes it opens, and steps nested in those boxes, are counted
    // against it.
    steps_.push_back({++stepNumber_, op});
    FakeSerial& line = serial_.fake();
    // Inside a box, user actions still read all their operands but do nothing, so the rest of the
    // input parses the same either way.
    const bool user = !insideBox;

    switch (op) {
    case StepOp::RawNow:
        line.feed(in_.counted());
        break;
    case StepOp::RawAt: {
        // Delay byte times 4 ms, as microseconds: byte 25 schedules the bytes 100 000 us from now.
        const std::int64_t delayUs = std::int64_t{in_.next()} * DelayUnitMs * 1000;
        line.feedAt(clock_.nowUs() + delayUs, in_.counted());
        break;
    }
    case StepOp::RawPaced:
        feedPaced(in_.counted());
        break;
    case StepOp::Reply:
        reply();
        break;
    case StepOp::Time:
        moveTime(in_.next());
        break;
    case StepOp::Click: {
        const std::uint8_t which = in_.next();
        if (user)
            click(which);
        break;
    }
    case StepOp::Type: {
        const std::uint8_t which = in_.next();
        const Bytes chars = in_.counted();
        if (user)
            type(which, chars);
        break;
    }
    case StepOp::Select: {
        const std::uint8_t which = in_.next();
        const std::uint8_t value = in_.next();
        if (user)
            select(which, value);
        break;
    }
    case StepOp::LoadImage: {
        const std::uint8_t lo = in_.next();
        const std::uint8_t hi = in_.next();
        const std::uint8_t fill = in_.next();
        if (user)
            loadImage(lo, hi, fill);
        break;
    }
    case StepOp::Fail: {
        const std::uint8_t which = in_.next();
        fail(which, in_.next());
        break;
    }
    case StepOp::Drain: {
        const std::uint8_t rate = in_.next();
        const std::uint8_t capacity = in_.next();
        // Drain rate is the byte times 10 bytes per second; byte 0 gives rate 0.
        line.setDrainBytesPerSecond(rate * 10.0);
        // Capacity is the byte times 32 bytes, with 0 meaning unlimited: byte 4 gives 128.
        line.setOutputCapacity(capacity == 0 ? Unlimited : capacity * 32u);
        break;
    }
    case StepOp::ShortReads: {
        const std::uint8_t maxBytes = in_.next();
        line.shortReads(maxBytes, in_.next());
        break;
    }
    case StepOp::Count:
        break;
    }

    // Checked after the step and everything nested in it have finished; the account is copied
    // before popping because pop_back destroys it.
    const StepAccount done = steps_.back();
    steps_.pop_back();
    if (done.boxes > done.budget)
        violation("opened " + std::to_string(done.boxes) + " boxes; its replies and clicks account for "
                  + std::to_string(done.budget) + " (step " + std::to_string(done.number) + ", "
                  + OpNames[static_cast<int>(done.op)] + ")");
}

void ConsoleDriver::Session::feedPaced(const Bytes& bytes)
{
    const std::int64_t now = clock_.nowUs();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        serial_.fake().feedAt(now + LineTimeUs(static_cast<std::int64_t>(i)), {bytes[i]});
}

void ConsoleDriver::Session::reply()
{
    // Operand order: code, data length and data, then a form byte whose low 2 bits give the
    // delivery and bits 2 to 4 the breakage. Form 0x0D gives delivery 1 and breakage 3.
    const char code = ReplyCodes[in_.next() % ReplyCodes.size()];
    const Bytes data = in_.take(std::min<std::size_t>(in_.next(), sim::kReplyDataSize));
    const std::uint8_t form = in_.next();
    const auto delivery = static_cast<Delivery>(form & 3);
    const auto breakage = static_cast<Breakage>((form >> 2) & 7);
    std::size_t point = 0;
    std::int64_t laterUs = 0;
    // Split reads a cut point and then a delay; At reads only a delay; the other deliveries read
    // neither.
    if (delivery == Delivery::Split)
        point = in_.next() % sim::kReplyFrameSize;
    if (delivery == Delivery::Split || delivery == Delivery::At)
        laterUs = std::int64_t{in_.next()} * DelayUnitMs * 1000;

    const sim::ReplyFrame good = sim::buildReply(code, data);
    Bytes frame(good.begin(), good.end());
    // Every breakage at or above BadSum reads one position byte, including kinds that use none, so
    // the input layout stays fixed.
    if (static_cast<int>(breakage) >= static_cast<int>(Breakage::BadSum)) {
        const std::uint8_t at = in_.next();
        switch (breakage) {
        case Breakage::BadSum: {
            const sim::ReplyFrame bad = sim::withBadCheckValue(good);
            frame.assign(bad.begin(), bad.end());
            break;
        }
        case Breakage::FlipByte:
            frame[at % frame.size()] ^= 0x5A;
            break;
        case Breakage::Truncate:
            // The length is position mod the full size, so the whole frame never survives;
            // position 0 leaves it empty.
            frame.resize(at % frame.size());
            break;
        case Breakage::InsertCr:
            // The end marker lands between the first and last bytes (index 1 to size minus 2),
            // ending the reply early.
            frame[1 + at % (frame.size() - 2)] = sim::kReplyEnd;
            break;
        default:
            break;
        }
    }

    FakeSerial& line = serial_.fake();
    const std::int64_t now = clock_.nowUs();
    switch (delivery) {
    case Delivery::Now:
        line.feed(frame);
        break;
    case Delivery::Paced:
        feedPaced(frame);
        break;
    case Delivery::Split: {
        // Clamped because the cut point is taken mod the full frame size, while the frame may have
        // been truncated shorter.
        const auto cut = frame.begin() + static_cast<std::ptrdiff_t>(std::min(point, frame.size()));
        line.feed(Bytes(frame.begin(), cut));
        // With delay byte 0 the rest is due at the same instant as the head.
        line.feedAt(now + laterUs, Bytes(cut, frame.end()));
        break;
    }
    case Delivery::At:
        line.feedAt(now + laterUs, frame);
        break;
    }
}

void ConsoleDriver::Session::moveTime(std::uint8_t t)
{
    // Below 128 it moves (t + 1) times 2 ms: 0 gives 2 ms and 127 gives 256 ms. From 128 it moves
    // (t − 127) times 10 ms: 128 gives 10 ms and 255 gives 1.28 s.
    const std::int64_t us = t < 128 ? (t + 1) * 2'000 : (t - 127) * 10'000;
    // A move that would pass the budget is skipped entirely, not shortened, so later smaller moves
    // can still fit.
    if (timeUsed_ + us > TimeBudgetUs)
        return;
    timeUsed_ += us;
    clock_.advanceUs(us);
}

// Callers reduce by modulo Count, so the null return is not reached from them.
QAbstractButton* ConsoleDriver::Session::button(Button which) const
{
    TForm1& f = *form_;
    switch (which) {
    case Button::Open_port: return f.Open_port;
    case Button::ButChngPLLset: return f.ButChngPLLset;
    case Button::ButCh_ID_dev: return f.ButCh_ID_dev;
    case Button::ButExit: return f.ButExit;
    case Button::ButClear: return f.ButClear;
    case Button::SpeedButton1: return f.SpeedButton1;
    case Button::Find_New_SW: return f.Find_New_SW;
    case Button::ButChangeSW: return f.ButChangeSW;
    case Button::But_Test: return f.But_Test;
    case Button::ButCHEXTPARAM: return f.ButCHEXTPARAM;
    case Button::ButChngFREQ: return f.ButChngFREQ;
    case Button::ButFill: return f.ButFill;
    case Button::Count: break;
    }
    return nullptr;
}

QLineEdit* ConsoleDriver::Session::field(Field which) const
{
    TForm1& f = *form_;
    switch (which) {
    case Field::Intrval_Lbl: return f.Intrval_Lbl;
    case Field::Lbl_ID_dev: return f.Lbl_ID_dev;
    case Field::Lbl_PLLM: return f.Lbl_PLLM;
    case Field::Lbl_PLLN: return f.Lbl_PLLN;
    case Field::Lbl_PLLP: return f.Lbl_PLLP;
    case Field::Lbl_AHB_Psc: return f.Lbl_AHB_Psc;
    case Field::Lbl_HCLK: return f.Lbl_HCLK;
    case Field::Lbl_APB1_Psc: return f.Lbl_APB1_Psc;
    case Field::Lbl_Smpl: return f.Lbl_Smpl;
    case Field::Lbl_Full: return f.Lbl_Full;
    case Field::lblParam1: return f.lblParam1;
    case Field::lblParam2: return f.lblParam2;
    case Field::lblParam3: return f.lblParam3;
    case Field::lblParam4: return f.lblParam4;
    case Field::lblParam5: return f.lblParam5;
    case Field::lblParam6: return f.lblParam6;
    case Field::lblPort: return f.lblPort;
    case Field::Count: break;
    }
    return nullptr;
}

void ConsoleDriver::Session::click(std::uint8_t which)
{
    using Handler = void (TForm1::*)(QObject*);
    // Listed in the order of the Button enum; the assert below keeps the lengths equal.
    static constexpr Handler handlers[] = {
        &TForm1::Open_portClick, &TForm1::ButChngPLLsetClick, &TForm1::ButCh_ID_devClick, &TForm1::ButExitClick,
        &TForm1::ButClearClick, &TForm1::SpeedButton1Click, &TForm1::Find_New_SWClick, &TForm1::ButChangeSWClick,
        &TForm1::But_TestClick, &TForm1::ButCHEXTPARAMClick, &TForm1::ButChngFREQClick, &TForm1::ButChngFREQClick,
    };
    static_assert(std::size(handlers) == static_cast<std::size_t>(Button::Count));

    // The open path may show two boxes (the line settings read and written); every other
    // command at most one.
    currentStep()->budget += 2;
    const auto index = static_cast<Button>(which % static_cast<std::uint8_t>(Button::Count));
    QAbstractButton* pressed = button(index);
    // An enabled button is pressed through Qt, so its connected slot runs as if a user clicked.
    if (pressed->isEnabled()) {
        pressed->click();
        return;
    }
    // The port row's buttons are disabled by the console itself and cannot be pressed then; the
    // others sit on pages the form keeps disabled and are pressed through their handlers.
    if (index == Button::Open_port || index == Button::SpeedButton1)
        return;
    const Handler handler = handlers[static_cast<std::size_t>(index)];
    // The disabled button is passed as the sender, as a real click would pass it.
    platform::RunHandler([&] { (form_.get()->*handler)(pressed); });
}

void ConsoleDriver::Session::type(std::uint8_t which, const Bytes& chars)
{
    // The PastedText bit chooses the mode and the remaining bits choose the field.
    QLineEdit* edit = field(static_cast<Field>((which & ~PastedText) % static_cast<std::uint8_t>(Field::Count)));
    // The port field is left alone while disabled, as a user could not type into it.
    if (edit == form_->lblPort && !edit->isEnabled())
        return;
    // An empty text clears the field and adds nothing to the budget.
    if (chars.empty()) {
        edit->clear();
        return;
    }
    QString text;
    for (std::uint8_t c : chars)
        text += QChar(Alphabet[c % AlphabetSize]);
    // Each change of the text may bring the digit check's box.
    if (which & PastedText) {
        currentStep()->budget += 1;
        edit->insert(text);
        return;
    }
    // Typed text changes the field once per character: three characters allow three boxes.
    currentStep()->budget += static_cast<int>(text.size());
    for (QChar c : text)
        edit->insert(c);
}

void ConsoleDriver::Session::select(std::uint8_t which, std::uint8_t value)
{
    TForm1& f = *form_;
    switch (static_cast<Choice>(which % static_cast<std::uint8_t>(Choice::Count))) {
    case Choice::ComboBoxNoSens:
        // Index is value mod (count + 1) minus 1, so no selection is reachable: with 4 items,
        // value 0 or 5 gives −1 and value 3 gives 2.
        f.ComboBoxNoSens->setCurrentIndex(value % (f.ComboBoxNoSens->count() + 1) - 1);
        break;
    case Choice::CmbBx_Sel_sens:
        f.CmbBx_Sel_sens->setCurrentIndex(value % (f.CmbBx_Sel_sens->count() + 1) - 1);
        break;
    case Choice::ChkBx_Gerk:
    // Count cannot come from the modulo; it shares the checkbox branch only to complete the
    // switch.
    case Choice::Count:
        // Only the low bit of value matters.
        f.ChkBx_Gerk->setChecked(value & 1);
        break;
    }
}

void ConsoleDriver::Session::loadImage(std::uint8_t lo, std::uint8_t hi, std::uint8_t fill)
{
    currentStep()->budget += 1;
    files_.answers.clear();
    files_.filtersAsked.clear();
    // The top bit of hi means cancel; otherwise the size is (hi & 0x7F) × 256 + lo, from 0 to 32
    // 767: hi 0x01 with lo 0x00 gives 256 bytes.
    if (hi & 0x80) {
        // Cancelled: the console reads the file chosen before once more.
        files_.answers.push_back(std::nullopt);
    } else {
        const Bytes contents = imageContents(static_cast<std::size_t>((hi & 0x7F) << 8 | lo), fill);
        const QString path = imageDir_.filePath(QStringLiteral("image%1.bin").arg(imageFiles_++));
        QFile file(path);
        // If the file cannot be written, the step ends without running the handler, though its one
        // box is already budgeted.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(reinterpret_cast<const char*>(contents.data()), static_cast<qint64>(contents.size()));
        file.close();
        files_.answers.push_back(path);
        chosenFile_ = contents;
    }
    // Only a non-empty file within capacity is recorded. A cancel records the last chosen file
    // again, which any_of in isBlockOfLoadedImage tolerates.
    if (chosenFile_ && !chosenFile_->empty() && static_cast<std::int64_t>(chosenFile_->size()) <= ImageCapacity)
        loadedImages_.push_back(paddedImage(*chosenFile_));
    // The handler runs whether the dialog was answered or cancelled.
    platform::RunHandler([this] { form_->Find_New_SWClick(form_->Find_New_SW); });
}

void ConsoleDriver::Session::fail(std::uint8_t which, std::uint8_t times)
{
    const auto op = static_cast<FakeSerial::Op>(which % static_cast<std::uint8_t>(SerialOp::Count));
    FakeSerial& line = serial_.fake();
    if (times == FailNoMore) {
        line.failAlways(op, false);
        line.failNext(op, 0);
    } else if (times == FailAlways) {
        line.failAlways(op, true);
    } else {
        line.failNext(op, times);
    }
}

int ConsoleDriver::Session::showBox(const platform::MessageBoxRequest& request)
{
    // Every box text goes into the outcome, whether or not a step is running.
    out_.boxes.push_back(request.text);
    if (StepAccount* step = currentStep())
        ++step->boxes;
    const bool question = (request.flags & platform::MB_YESNO) == platform::MB_YESNO;
    const std::uint8_t answer = in_.next();
    // Bits 1 to 3 of the answer give 0 to 7 nested steps: 0x06 runs three of them.
    const int stepsWhileOpen = (answer >> 1) & 7;
    // Pushed before the nested steps run, so sawRead sees this box as open during them.
    openBoxes_.push_back(request.text);
    if (stepsWhileOpen > 0) {
        const platform::NestedEventLoop boxLoop;
        // Stops early at the end of the input.
        for (int i = 0; i < stepsWhileOpen && !in_.atEnd(); ++i)
            runStep(true);
    }
    openBoxes_.pop_back();
    // A box that does not ask Yes or No always gets OK.
    if (!question)
        return platform::IDOK;
    return (answer & BoxAnswerNo) ? platform::IDNO : platform::IDYES;
}

void ConsoleDriver::Session::sawRead(bool ok, const std::uint8_t* buffer, std::uint32_t count, std::uint32_t got)
{
    StepAccount* step = currentStep();
    if (!step)
        return;
    // A failed read shows its box; a whole reply may show one, except a resend request while the
    // "too many errors" box is open, which is only counted.
    if (!ok) {
        ++step->budget;
        return;
    }
    // The read of a reply's rest starts at reply byte 1, so the code is its byte 4.
    constexpr std::uint32_t replyRest = sim::kReplyFrameSize - 1;
    constexpr std::size_t codeInRest = 4;
    // Only a read that asks for and gets exactly a reply's rest counts as a whole reply. Shorter
    // and partial reads add nothing.
    if (count != replyRest || got != replyRest)
        return;
    const bool manyErrorsOpen = std::find(openBoxes_.begin(), openBoxes_.end(), ManyErrorsText) != openBoxes_.end();
    // A resend request ('R') while the too-many-errors box is open is the one whole reply left
    // out.
    if (!(buffer[codeInRest] == 'R' && manyErrorsOpen))
        ++step->budget;
}

void ConsoleDriver::Session::sawWrite(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t taken)
{
    // Only the bytes the line took are recorded as sent.
    if (taken > 0)
        out_.writes.emplace_back(bytes, bytes + taken);
    // A write that carries the rest of a frame the line took only in part is that frame's.
    const bool rest = pendingRest_ != 0 && count == pendingRest_;
    if (!rest)
        checkFrame(bytes, count);
    // A fully taken write leaves 0, so the next write is checked as a new frame.
    pendingRest_ = count - taken;
}

void ConsoleDriver::Session::checkFrame(const std::uint8_t* bytes, std::uint32_t count)
{
    const std::string step = " (step " + std::to_string(stepNumber_) + ")";
    // Every write that is not a continuation must be exactly one command frame.
    if (count != sim::kCommandFrameSize) {
        violation("a frame of " + std::to_string(count) + " bytes: " + hex({bytes, count}) + step);
        return;
    }
    const std::span<const std::uint8_t, sim::kCommandFrameSize> frame(bytes, sim::kCommandFrameSize);
    if (!sim::isWellFormedCommand(frame)) {
        violation("a frame without its start, its zero bytes or its sum: " + hex(frame) + step);
        return;
    }
    const std::uint8_t* data = bytes + sim::kCommandDataOffset;
    // Byte 1 is the command letter; letters other than p, i and n are only checked for form.
    switch (bytes[1]) {
    case 'p':
        if (!isDigit(data[1]) || !isDigit(data[2]))
            violation("a p frame whose interval is not two decimal digits: " + hex(frame) + step);
        break;
    case 'i':
        // The ID is little-endian in data bytes 0 and 1: 0x0F, 0x27 gives 9 999 and passes, while
        // 0x10, 0x27 gives 10 000 and fails.
        if ((data[0] | data[1] << 8) > 9999)
            violation("an i frame whose ID is not four decimal digits: " + hex(frame) + step);
        break;
    case 'n':
        // The block index is little-endian in frame bytes 2 and 3.
        if (!isBlockOfLoadedImage(static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8), data))
            violation("an n frame that is no block of a loaded image: " + hex(frame) + step);
        break;
    default:
        break;
    }
}

bool ConsoleDriver::Session::isBlockOfLoadedImage(std::uint16_t index, const std::uint8_t* data) const
{
    // Index 3 gives offset 384. Images are padded to whole blocks, so an offset below the size
    // always leaves a full 128 bytes to compare.
    const std::size_t offset = std::size_t{index} * BlockSize;
    return std::any_of(loadedImages_.begin(), loadedImages_.end(), [&](const Bytes& image) {
        return offset < image.size() && std::equal(data, data + BlockSize, image.begin() + static_cast<std::ptrdiff_t>(offset));
    });
}

void ConsoleDriver::Session::violation(const std::string& what)
{
    // Violations are collected and the run goes on; they reach the caller in the Outcome.
    out_.violations.push_back(what);
}

// The Session, and with it the window, is built once here and reused by every call to run.
ConsoleDriver::ConsoleDriver()
    : session_(std::make_unique<Session>())
{
}

ConsoleDriver::~ConsoleDriver() = default;

ConsoleDriver::Outcome ConsoleDriver::run(const std::uint8_t* data, std::size_t size)
{
    return session_->run(data, size);
}

}  // namespace fuzz
