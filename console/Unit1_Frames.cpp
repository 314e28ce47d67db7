#include "console/Unit1.h"

std::uint16_t TForm1::FrameChecksum()
{
    const std::uint16_t sum = CommandFrameSum(TxFrame);
    TxFrame.SetSum(sum);
    LastCompleteFrame = TxFrame;
    return sum;
}

// Every command ends here: its header fields, the sum, and the whole frame onto the line.
bool TForm1::SendCommand(std::uint8_t cmd, std::uint16_t param, std::uint16_t len)
{
    TxFrame.SetCmd(cmd);
    TxFrame.SetParam(param);
    TxFrame.SetLen(len);
    FrameChecksum();
    return SendFrame(TxFrame.Bytes, CmdFrameSize);
}

std::uint8_t TForm1::CheckReply(std::uint8_t*& start)
{
    std::ptrdiff_t position = start ? start - RxBuf : 0;
    const std::uint8_t code = CheckReplyFraming(RxBuf, ReplyTag, position);
    if (code != 1)
        start = RxBuf + position;
    return code;
}

std::uint8_t TForm1::CheckReplySum()
{
    return CheckReplyCheckValue(ReplyStart);
}
