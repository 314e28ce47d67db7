// The port row: the fill at start-up and on the search button, and picking a line.
#include "console_fixture.h"

#include <QLineEdit>
#include <QTest>

namespace {

platform::DeviceRecord Port(const char* name, const char* friendly = "", const char* manufacturer = "")
{
    platform::DeviceRecord record;
    record.portName = name;
    record.friendlyName = friendly;
    record.manufacturer = manufacturer;
    return record;
}

struct PortListTest : ConsoleTest {
    void SetUp() override
    {
        serial.addPort(Com5);
        // The window is made by each test, once the registry holds its devices.
    }

    QStringList lines() const
    {
        QStringList result;
        for (int i = 0; i < form->ListCOMPORTS->count(); ++i)
            result << form->ListCOMPORTS->itemText(i);
        return result;
    }

    // setCurrentIndex alone does not emit activated, so the signal is emitted here as it would be
    // for a user's pick; changes the program makes itself pick nothing.
    void pick(int index)
    {
        form->ListCOMPORTS->setCurrentIndex(index);
        emit form->ListCOMPORTS->activated(index);
    }
};

TEST_F(PortListTest, NoPortLeavesEverythingEmpty)
{
    makeForm();
    EXPECT_EQ(form->ListCOMPORTS->count(), 0);
    EXPECT_EQ(form->ListCOMPORTS->currentIndex(), -1);
    EXPECT_TRUE(form->ListCOMPORTS->currentText().isEmpty());
    EXPECT_TRUE(form->lblPort->text().isEmpty());
    form->Open_port->click();
    // With no port picked, opening shows a box asking for a search and a pick.
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Произведите поиск и выберите COM порт для связи с TaLVEX")}));
}

TEST_F(PortListTest, LinesInNumberOrderWithTheFirstShownAndThePortFieldEmpty)
{
    // LPT1 is left out and the rest are sorted by the number after COM, so COM2 comes before
    // COM10; each line joins the name, friendly name and manufacturer with single blanks.
    registry.devices = {Port("COM10", "USB-RS485 Cable (/dev/ttyUSB0)", "FTDI"),
                        Port("COM2", "Communications Port (/dev/ttyS1)", "serial8250"), Port("LPT1", "Printer Port")};
    makeForm();
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("COM2 Communications Port (/dev/ttyS1) serial8250"),
                                    QStringLiteral("COM10 USB-RS485 Cable (/dev/ttyUSB0) FTDI")}));
    EXPECT_EQ(form->ListCOMPORTS->currentIndex(), 0);
    EXPECT_EQ(form->ListCOMPORTS->currentText(), lines()[0]);
    // The first line is shown but not picked: lblPort fills only on a pick.
    EXPECT_TRUE(form->lblPort->text().isEmpty());

    pick(1);
    // A pick puts the number after COM into lblPort.
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("10"));
    pick(0);
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("2"));
}

TEST_F(PortListTest, EmptyNamesKeepTheirBlanks)
{
    registry.devices = {Port("COM5"), Port("COM", " x ", "")};
    makeForm();
    // Empty fields keep their separating blanks, and a bare COM sorts first and is picked as 0.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("COM  x  "), QStringLiteral("COM5  ")}));
    pick(0);
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("0"));
}

TEST_F(PortListTest, SearchEmptiesThePortFieldAndListsAgain)
{
    registry.devices = {Port("COM1"), Port("COM2")};
    makeForm();
    form->lblPort->setText(QStringLiteral("7"));
    // The search reads the registry again and takes in COM3, which was added after start-up.
    registry.devices.push_back(Port("COM3"));
    form->SpeedButton1->click();
    EXPECT_TRUE(form->lblPort->text().isEmpty());
    EXPECT_EQ(lines().size(), 3);

    // A registry that cannot be read lists the ports found before.
    registry.failClassDevs = true;
    form->SpeedButton1->click();
    // With the registry failing, the list from the previous search stays and no box is shown.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("COM1  "), QStringLiteral("COM2  "), QStringLiteral("COM3  ")}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PortListTest, ASearchThatFindsNoPortEmptiesBothFieldsWithoutAPick)
{
    struct Case {
        const char* name;
        std::vector<platform::DeviceRecord> before;
    };
    for (const Case& c : {Case{"nothing listed", {}}, Case{"ports listed", {Port("COM4"), Port("COM9")}}}) {
        registry.devices = c.before;
        makeForm();
        int picks = 0;
        // Counts activated and textEdited, either of which would mean a pick.
        QObject::connect(form->ListCOMPORTS, &QComboBox::activated, [&] { ++picks; });
        QObject::connect(form->ListCOMPORTS->lineEdit(), &QLineEdit::textEdited, [&] { ++picks; });
        // Text in the field and a port number are set first, so it shows that the search clears
        // both.
        form->ListCOMPORTS->lineEdit()->setText(QStringLiteral("abc"));
        form->lblPort->setText(QStringLiteral("7"));
        registry.devices.clear();
        form->SpeedButton1->click();
        EXPECT_EQ(form->ListCOMPORTS->count(), 0) << c.name;
        EXPECT_EQ(form->ListCOMPORTS->currentIndex(), -1) << c.name;
        EXPECT_TRUE(form->ListCOMPORTS->currentText().isEmpty()) << c.name;
        EXPECT_TRUE(form->lblPort->text().isEmpty()) << c.name;
        EXPECT_EQ(picks, 0) << c.name;
    }
}

TEST_F(PortListTest, TheProgramsOwnChangesOfTheListPickNothing)
{
    registry.devices = {Port("COM4"), Port("COM9")};
    makeForm();
    // An index change made by code picks nothing, and the search then empties lblPort.
    form->ListCOMPORTS->setCurrentIndex(1);
    form->SpeedButton1->click();
    EXPECT_TRUE(form->lblPort->text().isEmpty());
}

TEST_F(PortListTest, TypingInTheListFieldPicksOnlyALineItNames)
{
    registry.devices = {Port("COM4"), Port("COM9")};
    makeForm();
    form->lblPort->setText(QStringLiteral("5"));
    QLineEdit* field = form->ListCOMPORTS->lineEdit();
    field->clear();
    // Text that names no line leaves lblPort at 5.
    QTest::keyClicks(field, QStringLiteral("nothing like it"));
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("5"));

    field->clear();
    // Typing the full line, with both trailing blanks, picks COM9.
    QTest::keyClicks(field, QStringLiteral("COM9  "));
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("9"));
}

TEST_F(PortListTest, ThePortRowIsLockedWhileThePortIsOpen)
{
    registry.devices = {Port("COM5")};
    makeForm();
    pick(0);
    form->Open_port->click();
    ASSERT_TRUE(form->IsPortOpen());
    // With the port open, the search button, the list and lblPort are disabled, so the click on
    // the search button changes nothing.
    EXPECT_FALSE(form->SpeedButton1->isEnabled());
    EXPECT_FALSE(form->ListCOMPORTS->isEnabled());
    EXPECT_FALSE(form->lblPort->isEnabled());
    form->SpeedButton1->click();
    EXPECT_EQ(form->lblPort->text(), QStringLiteral("5"));
}

}  // namespace
