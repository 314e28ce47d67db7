#include "console/Unit1.h"

#include "platform/application.h"
#include "platform/dialogs.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr std::size_t BlockSize = CmdDataSize;

void ShowImageWarning(const QString& text)
{
    platform::ApplicationMessageBox(text, QStringLiteral("warning!"),
                                    platform::MB_TASKMODAL | platform::MB_ICONWARNING | platform::MB_OK);
}

}  // namespace

void TForm1::Find_New_SWClick(QObject*)
{
    if (OpenDialog1->Execute())
        FileName = OpenDialog1->FileName;
    Edit1->setText(FileName);
    LoadImage(FileName);
}

bool TForm1::LoadImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowImageWarning(QStringLiteral("Невозможно открыть файл ПО *.bin"));
        return false;
    }
    // An image that does not fit, or holds no block, is refused whole and the one loaded before
    // stays: uploading part of a file, or nothing, would leave the device without a program.
    const qint64 size = file.size();
    if (size > static_cast<qint64>(sizeof Image)) {
        ShowImageWarning(QStringLiteral("Файл ПО *.bin больше 30720 байт"));
        return false;
    }
    if (size == 0) {
        ShowImageWarning(QStringLiteral("Файл ПО *.bin пуст"));
        return false;
    }

    ImageSize = static_cast<std::uint32_t>(size);
    std::fill(std::begin(Image), std::end(Image), 0xFF);
    file.read(reinterpret_cast<char*>(Image), size);
    file.close();
    BlockCount = static_cast<std::uint16_t>(ImageSize >> 7);
    if (ImageSize & 0x7F)
        ++BlockCount;
    ImageLoaded = 1;
    return true;
}

void TForm1::ButChangeSWClick(QObject*)
{
    if (!CheckReady())
        return;
    if (!ImageLoaded) {
        platform::MessageBoxA(nullptr, QStringLiteral("Необходимо открыть файл ПО *.bin"), QString(),
                              platform::MB_TASKMODAL | platform::MB_ICONINFORMATION | platform::MB_OK);
        return;
    }
    Open_port->setEnabled(false);
    UploadMode = 'g';
    But_TestClick(nullptr);
}

void TForm1::StartUpload()
{
    UploadMode = 0xFF;
    SendCommand('g', 0, 0);
    ShowProgress(QStringLiteral("Загрузка нового ПО"));
}

void TForm1::PrepareNextBlock()
{
    TxFrame.SetCmd('n');
    TxFrame.SetParam(BlockIndex);
    TxFrame.SetLen(BlockSize);
    std::copy_n(Image + std::size_t{BlockIndex} * BlockSize, BlockSize, TxFrame.Data());
    ++BlockIndex;
    FrameChecksum();
    ProgressBar1->setValue(static_cast<int>(BlockIndex) * 100 / static_cast<int>(BlockCount));
}

// Without an image there is no block to send: 'G' and 'N' are ignored then.
void TForm1::SendFirstBlock()
{
    if (BlockCount == 0)
        return;
    BlockIndex = 0;
    PrepareNextBlock();
    SendFrame(TxFrame.Bytes, CmdFrameSize);
}

void TForm1::SendNextBlockOrFinish()
{
    if (BlockCount == 0)
        return;
    // An index at or past the block count (a shorter file chosen meanwhile) finishes too, so no
    // block is ever taken from beyond the image.
    if (BlockIndex < BlockCount) {
        PrepareNextBlock();
    } else {
        TxFrame.SetCmd('q');
        FrameChecksum();
    }
    SendFrame(TxFrame.Bytes, CmdFrameSize);
}

void TForm1::EndUpload()
{
    ProgressBar1->setVisible(false);
    LabelPrgrsBar->setVisible(false);
    Open_port->setEnabled(true);
}
