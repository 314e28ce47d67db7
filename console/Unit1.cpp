/*
 * Builds the main window. The constructor loads the form, makes the timers, the open dialog and
 * the skin and hint managers, and connects every button, edit and timer to its handler through
 * platform::RunHandler. It then sets the starting protocol state and fills the port list. The port
 * list's handler runs only on user actions, so filling it from code starts nothing.
 */
#include "console/Unit1.h"

#include "platform/application.h"
#include "platform/combo.h"
#include "platform/formloader.h"

#include <QPushButton>
#include <QToolButton>

#include <cstring>

// Set by WinMain's form creation to the window it made, and back to null if making it throws.
TForm1* Form1 = nullptr;

namespace {

// The timers as the form resource sets them up.
struct TimerSetting {
    const char* name;
    // A pointer to member lets one loop fill all three timer fields from this table.
    std::unique_ptr<platform::TTimer> TForm1::*member;
    int intervalMs;
};
constexpr TimerSetting TimerSettings[] = {
    {"Timer1", &TForm1::Timer1, 2},
    {"Timer2", &TForm1::Timer2, 360},
    {"Timer3", &TForm1::Timer3, 500},
};

const char* const OpenDialogFilter = "SoftWare Talve, *.bin|*.bin|All|*.*";
const char* const SkinResource = ":/skin.qss";
const char* const HintStyle = "shComicsTransparent";

}  // namespace

TForm1::TForm1(QWidget* owner, platform::SerialComm& serial, platform::DeviceRegistry& registry)
    : QWidget(owner), Ports(registry), serial_(serial)
{
    // Registers the compiled resources, so that ":/skin.qss" can be read.
    Q_INIT_RESOURCE(resources);
    setupUi(this);
    platform::FinishFormLoad(this);
    CreateComponents();
    BindEvents();

    SetCaptions();
    RxThreshold = 1;
    // Commands write only their own fields, so the start marker is set once here.
    TxFrame.Bytes[0] = CmdStartMarker;
    // A resend before any send therefore repeats a frame holding only the marker.
    LastCompleteFrame = TxFrame;
    ImageLoaded = 0;
    // Copies the terminator too; CheckReplyFraming compares only the first 4 bytes.
    std::memcpy(ReplyTag, "HEAD", 5);
    UploadMode = 0xFF;
    FillPortList();
}

// The port stays as it is: the system releases it when the program ends.
TForm1::~TForm1() = default;

void TForm1::CreateComponents()
{
    setFixedSize(640, 457);
    move(355, 95);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // BindEvents sets Timer1->OnTimer and the other timer handlers, so these objects must exist
    // before it runs.
    for (const TimerSetting& setting : TimerSettings)
        this->*setting.member = std::make_unique<platform::TTimer>(setting.name, setting.intervalMs, false);
    OpenDialog1 = std::make_unique<platform::TOpenDialog>(this, QString::fromUtf8(OpenDialogFilter));
    sSkinManager1 = std::make_unique<platform::TsSkinManager>(this, QString::fromUtf8(SkinResource));
    sHintManager1 = std::make_unique<platform::TsHintManager>(this, QString::fromUtf8(HintStyle));
}

void TForm1::BindEvents()
{
    // Every handler runs through the application object, which shows what it throws.
    const auto click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button, handler] { platform::RunHandler([&] { (this->*handler)(button); }); });
    };
    const auto change = [this](QLineEdit* edit, void (TForm1::*handler)(QObject*)) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit, handler] { platform::RunHandler([&] { (this->*handler)(edit); }); });
    };

    Timer1->OnTimer = [this] { Timer1Timer(nullptr); };
    Timer2->OnTimer = [this] { Timer2Timer(nullptr); };
    Timer3->OnTimer = [this] { Timer3Timer(nullptr); };

    click(Open_port, &TForm1::Open_portClick);
    click(ButChngPLLset, &TForm1::ButChngPLLsetClick);
    click(ButClear, &TForm1::ButClearClick);
    click(ButCh_ID_dev, &TForm1::ButCh_ID_devClick);
    click(ButExit, &TForm1::ButExitClick);
    click(SpeedButton1, &TForm1::SpeedButton1Click);
    click(Find_New_SW, &TForm1::Find_New_SWClick);
    click(ButChangeSW, &TForm1::ButChangeSWClick);
    click(But_Test, &TForm1::But_TestClick);
    click(ButCHEXTPARAM, &TForm1::ButCHEXTPARAMClick);
    click(ButChngFREQ, &TForm1::ButChngFREQClick);
    // ButFill runs the same handler, with itself as Sender.
    click(ButFill, &TForm1::ButChngFREQClick);

    change(Intrval_Lbl, &TForm1::Intrval_LblChange);
    // The casts give the braced list a single element type; all 15 edits share one handler.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(Lbl_ID_dev), static_cast<QLineEdit*>(Lbl_PLLM),
                            static_cast<QLineEdit*>(Lbl_PLLN), static_cast<QLineEdit*>(Lbl_PLLP),
                            static_cast<QLineEdit*>(Lbl_AHB_Psc), static_cast<QLineEdit*>(Lbl_APB1_Psc),
                            static_cast<QLineEdit*>(Lbl_Smpl), static_cast<QLineEdit*>(Lbl_Full),
                            static_cast<QLineEdit*>(Lbl_HCLK), static_cast<QLineEdit*>(lblParam1),
                            static_cast<QLineEdit*>(lblParam2), static_cast<QLineEdit*>(lblParam3),
                            static_cast<QLineEdit*>(lblParam4), static_cast<QLineEdit*>(lblParam5),
                            static_cast<QLineEdit*>(lblParam6)})
        change(edit, &TForm1::Lbl_ID_devChange);

    // The port list's change event comes from the user only: a pick, or an edit of its field.
    const auto portListChanged = [this] { platform::RunHandler([this] { ListCOMPORTSChange(ListCOMPORTS); }); };
    // activated and textEdited fire only on user actions, not on setCurrentIndex or setText.
    connect(ListCOMPORTS, &QComboBox::activated, this, portListChanged);
    connect(ListCOMPORTS->lineEdit(), &QLineEdit::textEdited, this, portListChanged);
}
