#include "console/Unit1.h"

std::uint16_t TForm1::FrameChecksum()
{
    const std::uint16_t sum = CommandFrameSum(TxFrame);
    TxFrame.SetSum(sum);
    LastCompleteFrame = TxFrame;
    return sum;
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
