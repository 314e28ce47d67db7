#pragma once
// The main window: every component of the form, every handler and all of the console's state.
#include "console/Frames.h"
#include "platform/components.h"
#include "platform/devreg.h"
#include "platform/serial.h"
#include "platform/timer.h"
#include "ports/EnumSerial.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // The window is made once, with the serial back end and the device registry it works on.
    TForm1(QWidget* owner, platform::SerialComm& serial, platform::DeviceRegistry& registry);
    ~TForm1() override;

    // Components without a place on the screen.
    std::unique_ptr<platform::TTimer> Timer1;
    std::unique_ptr<platform::TTimer> Timer2;
    std::unique_ptr<platform::TTimer> Timer3;
    std::unique_ptr<platform::TOpenDialog> OpenDialog1;
    std::unique_ptr<platform::TsSkinManager> sSkinManager1;
    std::unique_ptr<platform::TsHintManager> sHintManager1;

    // Event handlers.
    void Timer1Timer(QObject* Sender);
    void Open_portClick(QObject* Sender);
    void Intrval_LblChange(QObject* Sender);
    void ButChngPLLsetClick(QObject* Sender);
    void ButClearClick(QObject* Sender);
    void ButCh_ID_devClick(QObject* Sender);
    void Lbl_ID_devChange(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void ButStayBLClick(QObject* Sender);
    void ButExitClick(QObject* Sender);
    void ListCOMPORTSChange(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void Timer3Timer(QObject* Sender);
    void Find_New_SWClick(QObject* Sender);
    void ButChangeSWClick(QObject* Sender);
    void But_TestClick(QObject* Sender);
    void ButCHEXTPARAMClick(QObject* Sender);
    void ButChngFREQClick(QObject* Sender);

    // Frames.
    std::uint16_t FrameChecksum();
    bool SendCommand(std::uint8_t cmd, std::uint16_t param, std::uint16_t len);
    std::uint8_t CheckReply(std::uint8_t*& start);
    std::uint8_t CheckReplySum();

    // Serial link.
    bool IsPortOpen() const;
    std::uint8_t OpenPort(const std::string& portName, std::uint32_t baudRate);
    std::uint8_t GetPortState(platform::DCB& dcb);
    std::uint8_t SetPortState(platform::DCB& dcb);
    bool SetLineDir(char direction);
    std::int32_t ReadPort(std::uint8_t* buffer, std::uint32_t count);
    bool SendFrame(const std::uint8_t* bytes, std::uint32_t count);

    // Receive side and commands.
    bool IsLoaderReady() const;
    bool CheckReady();

    // Clock page.
    void ShowPllParams(const std::uint8_t* data);

    // Firmware image and upload.
    bool LoadImage(const QString& path);
    void PrepareNextBlock();

    // Line test.
    bool SendTestFrame();

    // Controls.
    void SetCaptions();
    void FillPortList();

    // State, in the order the console declares it.
    std::uint32_t RxThreshold = 0;
    std::uint8_t UploadMode = 0;
    _SCmdFrame TxFrame{};
    QString FileName;
    std::uint8_t Image[30720] = {};
    std::uint8_t ImageLoaded = 0;
    std::uint32_t ImageSize = 0;
    std::uint16_t BlockCount = 0;
    std::uint16_t BlockIndex = 0;
    std::uint16_t TestCount = 0;
    char ReplyTag[5] = {};
    std::uint8_t RxBuf[3000] = {};
    std::int32_t ErrCount = 0;
    std::uint8_t* ReplyStart = nullptr;
    CEnumSerial Ports;
    platform::HANDLE hCom = 0;

    // The frame that went out last, whole: what a resend request gets. It differs from TxFrame
    // only while a command p that stopped at its interval check has left its first fields there.
    _SCmdFrame LastCompleteFrame{};

private:
    void CreateComponents();
    void BindEvents();
    void Dispatch(std::uint8_t code);
    void ResendLastFrame();
    void ShowDeviceText();
    void SendFirstBlock();
    void SendNextBlockOrFinish();
    void EndUpload();
    void StartUpload();
    void LineTestAnswer();
    void EndLineTest();
    void ShowProgress(const QString& caption);
    // Writes until every byte has been taken, sleeping about a millisecond between tries; false
    // when a write fails or the deadline (clock time) passes first.
    bool WriteWhole(const std::uint8_t* bytes, std::uint32_t count, std::int64_t deadlineUs);
    // Queries the port's queues until done holds, sleeping about a millisecond between queries;
    // false when a query fails or the deadline (clock time) passes first.
    bool WaitForQueues(std::int64_t deadlineUs, bool (*done)(const platform::COMSTAT&));
    // Lets Timer1 rest until bytes arrive at the open port.
    void RestUntilInput();
    static void RejectNonDigitEnding(QLineEdit* edit, const QString& message);

    platform::SerialComm& serial_;
    // Watches the open port's input for the poll; none while the port is closed.
    std::unique_ptr<platform::InputWatch> inputWatch_;
    // While the "too many errors" box is open.
    bool ManyErrorsShown = false;

    // Working values of the system calls.
    std::uint32_t BytesWritten = 0;
    std::uint32_t CommErrors = 0;
    platform::COMSTAT ComStat{};
};

// The main window, once the application object has made it.
extern TForm1* Form1;
