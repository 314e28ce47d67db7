#pragma once
// A console on the fake serial line, the manual clock and scripted message boxes: tests click,
// type, feed reply bytes, move time on and look at what went out.
#include "console/Frames.h"
#include "console/Unit1.h"
#include "platform/clock_manual.h"
#include "platform/devreg_fake.h"
#include "platform/dialogs.h"
#include "platform/serial_fake.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline const std::string Com5 = "\\\\.\\COM5";

// A reply frame with a correct check value; data may be shorter than 62 bytes.
inline Bytes ReplyFrame(char code, const Bytes& data = {})
{
    Bytes reply(ReplyFrameSize, 0);
    reply[0] = ReplyStartMarker;
    std::memcpy(&reply[1], "HEAD", 4);
    reply[ReplyCodeOffset] = static_cast<std::uint8_t>(code);
    std::uint16_t sum = 85;
    for (std::size_t i = 0; i < data.size() && i < ReplyDataSize; ++i) {
        reply[ReplyDataOffset + i] = data[i];
        sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    reply[ReplySumOffset] = static_cast<std::uint8_t>(sum >> 8);
    reply[ReplySumOffset + 1] = static_cast<std::uint8_t>(sum & 0xFF);
    reply[70] = ReplyEndMarker;
    return reply;
}

inline Bytes Cp1251Text(const QByteArray& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

struct ConsoleTest : ::testing::Test {
    platform::ManualClock clock;
    platform::ScopedClock useClock{clock};
    platform::ScriptedDialogBackend boxes;
    platform::ScopedDialogs useBoxes{boxes};
    platform::FakeSerial serial{clock};
    platform::FakeDeviceRegistry registry;
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        serial.addPort(Com5);
        makeForm();
    }

    void makeForm() { form = std::make_unique<TForm1>(nullptr, serial, registry); }

    void openPort()
    {
        form->lblPort->setText(QStringLiteral("5"));
        form->Open_port->click();
        ASSERT_TRUE(form->IsPortOpen());
    }

    // Feeds bytes now and lets the poll run for the time they need.
    void receive(const Bytes& bytes, int ms = 300)
    {
        serial.feed(bytes);
        clock.advanceMs(ms);
    }

    void enterProgrammingMode()
    {
        receive(ReplyFrame('B'));
        ASSERT_TRUE(form->IsLoaderReady());
    }

    void openAndReady()
    {
        openPort();
        enterProgrammingMode();
        serial.clearLog();
        boxes.clear();
    }

    std::vector<Bytes> writes() const { return serial.writes(); }

    Bytes lastWrite() const
    {
        auto all = serial.writes();
        return all.empty() ? Bytes{} : all.back();
    }

    QString memoText() const { return form->Memo1->toPlainText(); }

    // The texts of the boxes shown so far.
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const auto& shown : boxes.shown())
            texts.push_back(shown.request.text);
        return texts;
    }
};

// The 140 bytes a frame must have, from its fields.
inline Bytes FrameBytes(const _SCmdFrame& frame)
{
    return Bytes(frame.Bytes, frame.Bytes + CmdFrameSize);
}

// The previous frame with the given bytes changed and its sum recomputed.
inline Bytes Resummed(const Bytes& previous, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes)
{
    _SCmdFrame frame;
    std::copy(previous.begin(), previous.end(), frame.Bytes);
    for (const auto& [at, value] : changes)
        frame.Bytes[at] = value;
    frame.SetSum(CommandFrameSum(frame));
    return FrameBytes(frame);
}
