// The firmware image: choosing and reading the file, and its upload in 128-byte blocks after the
// line test, driven by the device's replies G, N and Q.
#include "console_fixture.h"

#include "platform/components.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace {

// Tests the firmware upload on the console form. A file chosen through a scripted open dialog is
// read into Image, filled up with 0xFF and counted in 128-byte blocks. An upload click runs the
// 12-frame line test; once the test passes, or the user agrees to go on, the form sends a start
// frame with command 'g'. Device replies then move the upload: G sends block 0, N sends the next
// block or, past the last block, a finish frame with command 'q', R sends the last block again,
// and Q hides the progress bar and enables the port button. The helpers build the expected frames
// byte by byte so they can be compared with the fake port's writes.
const QString UploadCaption = QStringLiteral("Загрузка нового ПО");
const QString CannotOpen = QStringLiteral("Невозможно открыть файл ПО *.bin");

// Builds a T reply with one bit flipped in the byte after the sum offset. The form counts such a
// reply as an error of the line test, as the one-error question shows.
Bytes BadAnswer()
{
    Bytes reply = ReplyFrame('T');
    reply[ReplySumOffset + 1] ^= 0x01;
    return reply;
}

// File contents in which every block differs from the others and no byte run looks like filling.
Bytes Firmware(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 128) % 0xFF);
    return bytes;
}

// Block k of a file: its bytes k * 128 to k * 128 + 127, filled up with 0xFF past the end.
Bytes Block(const Bytes& file, std::size_t k)
{
    // Copies at most 128 bytes starting at k * 128, stopping at the file's end. For a 300-byte
    // file, block 2 copies bytes 256 to 299, which is 44 bytes, and resize adds 84 bytes of 0xFF.
    Bytes block(file.begin() + static_cast<std::ptrdiff_t>(k * CmdDataSize),
                file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), (k + 1) * CmdDataSize)));
    block.resize(CmdDataSize, 0xFF);
    return block;
}

// Builds the expected frame for one block: command 'n', the index as parameter, length 128, the
// block as data and the sum over the frame. The tests read the index back from bytes 2 and 3, low
// byte first, and the data from bytes 8 to 135.
Bytes BlockFrame(std::uint16_t index, const Bytes& block)
{
    _SCmdFrame frame;
    frame.Bytes[0] = CmdStartMarker;
    frame.SetCmd('n');
    frame.SetParam(index);
    frame.SetLen(128);
    std::copy(block.begin(), block.end(), frame.Data());
    frame.SetSum(CommandFrameSum(frame));
    return FrameBytes(frame);
}

// The start frame is the last test frame with its command set to 'g' and bytes 2 to 5 zeroed,
// summed again, so it shares every other byte with that frame.
Bytes StartFrameAfter(const Bytes& lastTestFrame)
{
    return Resummed(lastTestFrame, {{1, 'g'}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
}

// The finish frame repeats the last block frame with only the command changed to 'q', so it
// carries that block's index and length.
Bytes FinishFrameAfter(const Bytes& lastBlockFrame)
{
    return Resummed(lastBlockFrame, {{1, 'q'}});
}

struct UploadTest : ConsoleTest {
    QTemporaryDir dir;
    platform::ScriptedOpenFile files;
    // Routes the form's open dialog to files for the fixture's lifetime. Declared after files, it
    // is built after it and destroyed before it.
    platform::ScopedOpenFile useFiles{files};

    QString writeFile(const QString& name, const Bytes& contents)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // Truncate lets a test rewrite a file under the same path, which the cancel test relies
        // on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(contents.data()), static_cast<qint64>(contents.size()));
        return path;
    }

    // The user picks path in the file dialog, or cancels it with nullopt.
    void choose(const std::optional<QString>& path)
    {
        // Queues the dialog's answer before the click handler runs; nullopt stands for Cancel.
        files.answers.push_back(path);
        form->Find_New_SWClick(form->Find_New_SW);
    }

    void answer(const Bytes& reply) { receive(reply, 400); }

    void answerTest(int badAnswers = 0)
    {
        // The line test takes 12 replies. The first badAnswers of them are corrupted, so
        // answerTest(1) ends the test with one error.
        for (int i = 0; i < 12; ++i)
            answer(i < badAnswers ? BadAnswer() : ReplyFrame('T'));
    }

    void clickUpload() { form->ButChangeSWClick(form->ButChangeSW); }

    // isVisibleTo checks visibility relative to the form, so it works even though the form is
    // never shown on screen.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(form.get()); }

    // Copies the whole Image buffer, including the 0xFF filling past the file's end.
    Bytes image() const { return Bytes(form->Image, form->Image + sizeof(form->Image)); }
};

TEST_F(UploadTest, AWholeUploadFromTheLineTestToReplyQ)
{
    openAndReady();
    const Bytes file = Firmware(300);
    const QString path = writeFile(QStringLiteral("fw.bin"), file);
    choose(path);
    EXPECT_EQ(files.filtersAsked, (std::vector<QString>{QStringLiteral("SoftWare Talve, *.bin|*.bin|All|*.*")}));
    EXPECT_EQ(form->Edit1->text(), path);
    EXPECT_EQ(form->ImageLoaded, 1);
    EXPECT_EQ(form->ImageSize, 300u);
    // 300 bytes need ceil(300 / 128) = 3 blocks.
    EXPECT_EQ(form->BlockCount, 3);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(form->Open_port->isEnabled());

    clickUpload();
    EXPECT_EQ(form->UploadMode, 'g');
    EXPECT_FALSE(form->Open_port->isEnabled());
    answerTest();
    EXPECT_EQ(memoText(), QStringLiteral("Связь хорошая. Тест завершен с 0 ошибками"));
    EXPECT_TRUE(boxes.shown().empty());
    // The 12 test frames come first, then the start frame. writes()[11] is the last test frame,
    // with command 't'.
    ASSERT_EQ(writes().size(), 13u);
    EXPECT_EQ(writes()[11][1], 't');
    EXPECT_EQ(lastWrite(), StartFrameAfter(writes()[11]));
    EXPECT_EQ(form->UploadMode, 0xFF);
    EXPECT_TRUE(shown(form->ProgressBar1));
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    EXPECT_TRUE(shown(form->LabelPrgrsBar));
    EXPECT_EQ(form->LabelPrgrsBar->text(), UploadCaption);

    // The progress values match (k + 1) * 100 / 3 rounded down: 33, 66 and 100.
    const int positions[] = {33, 66, 100};
    answer(ReplyFrame('G'));
    for (std::uint16_t k = 0; k < 3; ++k) {
        if (k > 0)
            answer(ReplyFrame('N'));
        EXPECT_EQ(lastWrite(), BlockFrame(k, Block(file, k))) << "block " << k;
        EXPECT_EQ(form->ProgressBar1->value(), positions[k]);
    }
    // The last block is bytes 256 to 299, which is 44 bytes, followed by 84 bytes of 0xFF.
    Bytes lastBlock(file.begin() + 256, file.end());
    lastBlock.insert(lastBlock.end(), 84, 0xFF);
    const Bytes block2 = lastWrite();
    EXPECT_EQ(Bytes(block2.begin() + 8, block2.begin() + 136), lastBlock);

    answer(ReplyFrame('N'));
    const Bytes finish = lastWrite();
    EXPECT_EQ(finish, FinishFrameAfter(block2));
    // The finish frame carries the last block's index, 2, and its length, 128.
    EXPECT_EQ(finish[2], 2);
    EXPECT_EQ(finish[4], 128);
    EXPECT_FALSE(form->Open_port->isEnabled());
    EXPECT_TRUE(shown(form->ProgressBar1));

    answer(ReplyFrame('Q'));
    // 17 writes in all: 13 from the test and the start frame, 3 blocks and the finish frame. Q
    // itself sends nothing.
    EXPECT_EQ(writes().size(), 17u);
    EXPECT_FALSE(shown(form->ProgressBar1));
    EXPECT_FALSE(shown(form->LabelPrgrsBar));
    EXPECT_TRUE(form->Open_port->isEnabled());
    EXPECT_EQ(form->ImageLoaded, 1);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(UploadTest, EveryBlockGoesOutAndTheLastOneIsFilledUp)
{
    struct Case {
        std::size_t size;
        std::uint16_t blocks;
    };
    // 128 bytes fill exactly one block, one byte more needs a second block, and 30720 bytes, the
    // limit named in the size warning, make 240 blocks.
    const Case cases[] = {{128, 1}, {129, 2}, {30720, 240}};
    openAndReady();
    for (const Case& c : cases) {
        const Bytes file = Firmware(c.size);
        choose(writeFile(QStringLiteral("fw%1.bin").arg(c.size), file));
        ASSERT_EQ(form->BlockCount, c.blocks) << c.size;
        Bytes filled = file;
        // Image is filled with 0xFF all the way to its end, not only up to the end of the last
        // block.
        filled.resize(sizeof(form->Image), 0xFF);
        EXPECT_EQ(image(), filled) << c.size;

        serial.clearLog();
        // There is no upload click here: a G reply alone starts sending from block 0.
        answer(ReplyFrame('G'));
        for (std::uint16_t k = 1; k < c.blocks; ++k)
            answer(ReplyFrame('N'));
        const auto frames = writes();
        ASSERT_EQ(frames.size(), c.blocks) << c.size;
        for (std::uint16_t k = 0; k < c.blocks; ++k)
            EXPECT_EQ(frames[k], BlockFrame(k, Block(file, k))) << c.size << " block " << k;
        EXPECT_EQ(form->ProgressBar1->value(), 100) << c.size;

        answer(ReplyFrame('N'));
        EXPECT_EQ(lastWrite(), FinishFrameAfter(frames.back())) << c.size;
        // Bytes 2 and 3 of the finish frame hold the last block index, low byte first.
        EXPECT_EQ(lastWrite()[2] | lastWrite()[3] << 8, c.blocks - 1) << c.size;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(UploadTest, AFileThatCannotBeUsedLeavesTheImageThatWasThere)
{
    struct Case {
        const char* name;
        std::optional<std::size_t> size;  // nullopt: the file does not exist
        QString warning;
    };
    const Case cases[] = {
        {"missing.bin", std::nullopt, CannotOpen},
        {"empty.bin", 0, QStringLiteral("Файл ПО *.bin пуст")},
        {"large.bin", 30721, QStringLiteral("Файл ПО *.bin больше 30720 байт")},
    };
    openAndReady();
    const Bytes file = Firmware(300);
    choose(writeFile(QStringLiteral("fw.bin"), file));
    const Bytes loaded = image();

    for (const Case& c : cases) {
        // A case without a size names a path in the temporary directory that is never written.
        const QString path = c.size ? writeFile(QString::fromUtf8(c.name), Bytes(*c.size, 0x11))
                                    : dir.filePath(QString::fromUtf8(c.name));
        boxes.clear();
        choose(path);
        // The chosen name goes into Edit1 and FileName even when reading fails, while the image,
        // size and block count keep the 300-byte file's values.
        EXPECT_EQ(form->Edit1->text(), path) << c.name;
        EXPECT_EQ(form->FileName, path) << c.name;
        ASSERT_EQ(boxes.shown().size(), 1u) << c.name;
        const auto& box = boxes.shown()[0].request;
        EXPECT_EQ(box.text, c.warning) << c.name;
        EXPECT_EQ(box.caption, QStringLiteral("warning!"));
        EXPECT_EQ(box.flags, 0x2030u);
        EXPECT_EQ(box.owner, platform::BoxOwner::Application);
        // Calling LoadImage directly on the same path fails the same way and still leaves the
        // image untouched.
        EXPECT_FALSE(form->LoadImage(path)) << c.name;
        EXPECT_EQ(image(), loaded) << c.name;
        EXPECT_EQ(form->ImageSize, 300u);
        EXPECT_EQ(form->BlockCount, 3);
        EXPECT_EQ(form->ImageLoaded, 1);
    }

    // The device still gets the old image.
    answer(ReplyFrame('G'));
    EXPECT_EQ(lastWrite(), BlockFrame(0, Block(file, 0)));
}

TEST_F(UploadTest, CancellingTheDialogReadsTheFileNamedBefore)
{
    // Cancelling with no file chosen before shows the cannot-open warning and loads nothing.
    choose(std::nullopt);
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].request.text, CannotOpen);
    EXPECT_EQ(boxes.shown()[0].request.caption, QStringLiteral("warning!"));
    EXPECT_EQ(boxes.shown()[0].request.flags, 0x2030u);
    EXPECT_EQ(form->ImageLoaded, 0);

    const QString path = writeFile(QStringLiteral("fw.bin"), Firmware(300));
    choose(path);
    // The file is rewritten under the same path after it was chosen. A cancelled dialog reads that
    // path again, so the new 128 bytes, one block, replace the image without any warning.
    const Bytes changed(128, 0x5A);
    writeFile(QStringLiteral("fw.bin"), changed);
    boxes.clear();
    choose(std::nullopt);

    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(form->Edit1->text(), path);
    EXPECT_EQ(form->ImageSize, 128u);
    EXPECT_EQ(form->BlockCount, 1);
    Bytes filled = changed;
    filled.resize(sizeof(form->Image), 0xFF);
    EXPECT_EQ(image(), filled);
}

TEST_F(UploadTest, UploadAsksForThePortAndProgrammingModeBeforeTheImage)
{
    // Each refusal shows a box with no caption or owner, writes nothing, shows no progress bar and
    // leaves the port button enabled.
    const auto refusedWith = [&](const QString& text) {
        boxes.clear();
        clickUpload();
        ASSERT_EQ(boxes.shown().size(), 1u) << text.toStdString();
        const auto& box = boxes.shown()[0].request;
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, QString());
        EXPECT_EQ(box.flags, 0x2040u);
        EXPECT_EQ(box.owner, platform::BoxOwner::None);
        EXPECT_TRUE(writes().empty());
        EXPECT_TRUE(form->Open_port->isEnabled());
        EXPECT_EQ(form->UploadMode, 0xFF);
        EXPECT_FALSE(shown(form->ProgressBar1));
    };
    // The checks come in a fixed order: an open port, then programming mode, then a loaded image.
    // Each refusal is shown while the earlier conditions already hold.
    refusedWith(QStringLiteral("COM порт не открыт"));
    openPort();
    serial.clearLog();
    refusedWith(QStringLiteral("Talvex не в режиме программирования"));
    enterProgrammingMode();
    serial.clearLog();
    refusedWith(QStringLiteral("Необходимо открыть файл ПО *.bin"));
}

TEST_F(UploadTest, ATestWithErrorsAsksWhetherToGoOn)
{
    openAndReady();
    choose(writeFile(QStringLiteral("fw.bin"), Firmware(300)));
    const QString question = QStringLiteral("Связь плохая. Тест завершен с 1 ошибками\nПродолжить?");

    // The No answer is queued before the test, so the question at the test's end receives it.
    boxes.answer(platform::IDNO);
    clickUpload();
    answerTest(1);
    clock.advanceMs(1000);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto& box = boxes.shown()[0].request;
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.caption, QString());
    EXPECT_EQ(box.flags, 0x2014u);
    EXPECT_EQ(box.owner, platform::BoxOwner::None);
    // Only the 12 test frames went out, with no start frame after No. UploadMode keeps its pending
    // value and the port button stays disabled.
    EXPECT_EQ(writes().size(), 12u);
    EXPECT_EQ(form->UploadMode, 0x67);
    EXPECT_FALSE(form->Open_port->isEnabled());
    EXPECT_FALSE(shown(form->ProgressBar1));

    // The upload still waits: the next test that the user lets go on starts it.
    serial.clearLog();
    boxes.answer(platform::IDYES);
    // A plain test click, with a null sender, ends in the same question. Answered Yes, it now
    // sends the start frame, so the pending upload survives a refused question.
    form->But_TestClick(nullptr);
    answerTest(1);
    EXPECT_EQ(boxTexts(), (std::vector<QString>{question, question}));
    ASSERT_EQ(writes().size(), 13u);
    EXPECT_EQ(lastWrite(), StartFrameAfter(writes()[11]));
    EXPECT_EQ(form->UploadMode, 0xFF);
    EXPECT_TRUE(shown(form->ProgressBar1));
}

TEST_F(UploadTest, TestErrorsCountAgainstTheUploadsResends)
{
    openAndReady();
    const Bytes file = Firmware(300);
    choose(writeFile(QStringLiteral("fw.bin"), file));
    clickUpload();
    answerTest(5);  // the question is answered Yes
    ASSERT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Связь плохая. Тест завершен с 5 ошибками\nПродолжить?")}));
    EXPECT_EQ(lastWrite()[1], 'g');

    answer(ReplyFrame('G'));
    const Bytes block0 = lastWrite();
    serial.clearLog();
    // Each R sends block 0 again unchanged, and BlockIndex stays at 1, the next block to send.
    for (int i = 0; i < 15; ++i)
        answer(ReplyFrame('R'));
    ASSERT_EQ(writes().size(), 15u);
    for (const Bytes& frame : writes())
        EXPECT_EQ(frame, block0);
    EXPECT_EQ(form->BlockIndex, 1);
    EXPECT_EQ(boxes.shown().size(), 1u);

    // The 16th R brings ErrCount to 5 test errors + 16 = 21 and gets no frame in answer. The form
    // shows the too-many-errors box and hides the progress bar, but keeps its caption and leaves
    // the port button disabled.
    answer(ReplyFrame('R'));
    EXPECT_EQ(writes().size(), 15u);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].request.text, QStringLiteral("Много ошибок!\nПроверьте линию связи с датчиком и питание"));
    EXPECT_EQ(form->ErrCount, 21);
    EXPECT_FALSE(shown(form->ProgressBar1));
    EXPECT_TRUE(shown(form->LabelPrgrsBar));
    EXPECT_EQ(form->LabelPrgrsBar->text(), UploadCaption);
    EXPECT_FALSE(form->Open_port->isEnabled());

    // The device can take the upload up again.
    answer(ReplyFrame('N'));
    EXPECT_EQ(lastWrite(), BlockFrame(1, Block(file, 1)));
}

TEST_F(UploadTest, RepliesGAndNMoveThroughTheImageWheneverTheyArrive)
{
    openAndReady();
    // Without an image, G and N send nothing and BlockIndex stays at 0.
    answer(ReplyFrame('G'));
    answer(ReplyFrame('N'));
    EXPECT_TRUE(writes().empty()) << "no image: nothing to send";
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_TRUE(boxes.shown().empty());

    const Bytes file = Firmware(300);
    choose(writeFile(QStringLiteral("fw.bin"), file));
    answer(ReplyFrame('G'));
    answer(ReplyFrame('N'));
    // A second G returns to block 0 however far the upload went; BlockIndex then names block 1 as
    // the next one.
    answer(ReplyFrame('G'));
    EXPECT_EQ(lastWrite(), BlockFrame(0, Block(file, 0))) << "a second G starts over";
    EXPECT_EQ(form->BlockIndex, 1);
    answer(ReplyFrame('N'));
    answer(ReplyFrame('N'));
    answer(ReplyFrame('N'));
    const Bytes finish = lastWrite();
    EXPECT_EQ(finish, FinishFrameAfter(BlockFrame(2, Block(file, 2))));
    // After the finish frame, another N sends it again instead of a block past the end.
    answer(ReplyFrame('N'));
    EXPECT_EQ(lastWrite(), finish) << "an N after the finish command repeats it";
    // Seven writes: the replies G, N, G, N, N, N and N each sent one frame.
    EXPECT_EQ(writes().size(), 7u);
}

TEST_F(UploadTest, AShorterFileChosenMidwayFinishesTheUpload)
{
    openAndReady();
    choose(writeFile(QStringLiteral("long.bin"), Firmware(300)));
    answer(ReplyFrame('G'));
    answer(ReplyFrame('N'));
    const Bytes block1 = lastWrite();
    // The 128-byte file makes BlockCount 1 after block 1 has already gone out. The next N
    // therefore sends the finish frame built on the last block frame sent, the one with index 1.
    choose(writeFile(QStringLiteral("short.bin"), Firmware(128)));
    ASSERT_EQ(form->BlockCount, 1);

    answer(ReplyFrame('N'));
    EXPECT_EQ(lastWrite(), FinishFrameAfter(block1));
    EXPECT_EQ(writes().size(), 3u);
}

}  // namespace
