/*
 * Sets the window's captions and tooltips, and fills the port list from Ports. When the user picks
 * a line of that list, its port number is copied into lblPort, and Open_portClick reads the number
 * from there. The list items are added in the order of Ports.SerInfo after sorting, so an item
 * index matches a record index.
 */
#include "console/Unit1.h"

#include "platform/combo.h"

#include <QString>

void TForm1::SetCaptions()
{
    ButExit->setText(QStringLiteral("Штатная работа"));
    ButExit->setToolTip(QStringLiteral("Выход датчика из режима программирования и работа основной программы"));
    ButClear->setText(QStringLiteral("Очистить"));
    ButClear->setToolTip(QStringLiteral("Очистить экран сообщений"));
    iLedReady->SetCenterLabelText(QStringLiteral("ЗАГР ГОТОВ"));
    iLedReady->setToolTip(QStringLiteral("Индикатор готовности загрузчика"));
    PageControl1->setTabText(PageControl1->indexOf(ChNumSen_Sheet), QStringLiteral("Изменить номер кода датчика"));
    ButChngPLLset->setText(QStringLiteral("Выполнть"));
    ButChngPLLset->setToolTip(QStringLiteral("Команда начала программирования"));
    Intrval_Lbl->setToolTip(QStringLiteral("Время между посылкаи (5-99 сек)"));
    Intrval_Lbl->SetLabelCaption(QStringLiteral("Интервал посылок, sec"));
    ChkBx_Gerk->setText(QStringLiteral("Активация сигнала \"НАПОЛНЕНИЕ\" по срабатыванию вытяжного механизма"));
    // The check box is resized after its long caption is set so that the caption is shown whole.
    ChkBx_Gerk->adjustSize();
    ListCOMPORTS->setToolTip(QStringLiteral("Выбор из существующих COM портов"));
    SpeedButton1->setToolTip(QStringLiteral("Поиск существующих COM портов"));
    But_Test->setText(QStringLiteral("Тест связи"));
    But_Test->setToolTip(QStringLiteral("Тестирование связи с датчиком"));
    Open_port->setText(QStringLiteral("Открыть порт"));
    Open_port->setToolTip(QStringLiteral("Открыть выбранный COM порт"));
    lblPort->SetLabelCaption(QStringLiteral("Порт №"));
    lblPort->setToolTip(QStringLiteral("Номер выбранного COM порта"));
    ComboBoxNoSens->setToolTip(QStringLiteral("Выбор номера кода датчика"));
}

// lblPort is emptied first, so a port number from an earlier scan is never left beside a new list.
// Opening a port then needs a pick from the new list.
void TForm1::FillPortList()
{
    lblPort->setText(QString());
    platform::Clear(*ListCOMPORTS);
    Ports.EnumPorts();
    // Sorting happens before items are added, so item i describes Ports.SerInfo[i], which
    // ListCOMPORTSChange relies on.
    Ports.SortPorts();
    const int n = Ports.Count;
    for (int i = 0; i < n; ++i) {
        const _SSerInfo& info = Ports.SerInfo[i];
        // An item shows the port name, friendly name and manufacturer, separated by spaces.
        ListCOMPORTS->addItem(QString::fromStdString(info.PortName + ' ' + info.FriendlyName + ' ' + info.Manufacturer));
        // The first item is selected on each pass. With no ports the list stays empty and nothing
        // is selected.
        ListCOMPORTS->setCurrentIndex(0);
    }
}

void TForm1::ListCOMPORTSChange(QObject*)
{
    // With nothing picked (the user typed text that names no line) there is no record to read,
    // and the port field keeps what it holds.
    const int i = platform::ItemIndex(*ListCOMPORTS);
    // The upper bound also covers a list that holds more items than the current Ports records.
    if (i < 0 || i >= Ports.Count)
        return;
    lblPort->setText(QString::number(Ports.SerInfo[i].PortNumber));
}

void TForm1::SpeedButton1Click(QObject*)
{
    FillPortList();
}

void TForm1::ButClearClick(QObject*)
{
    Memo1->clear();
}
