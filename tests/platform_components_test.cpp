// The file-open dialog made from a filter in the class library's form.
#include "platform/components.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The longest time, in milliseconds, to wait for the dialog's background listing to match.
constexpr int WaitMs = 5000;

struct OpenFileDialogTest : ::testing::Test {
    QTemporaryDir dir;
    // The filter alternates a shown text and its pattern, separated by '|', which gives two
    // choices here.
    std::unique_ptr<QFileDialog> dialog = platform::MakeOpenFileDialog(nullptr, QStringLiteral("SoftWare Talve, *.bin|*.bin|All|*.*"));

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // One file matches *.bin, one has no dot and one has another extension. Each QFile closes
        // when it leaves scope, leaving an empty file behind.
        for (const char* name : {"fw.bin", "firmware", "notes.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        dialog->setDirectory(dir.path());
    }

    // Finds the combo by its object name inside Qt's widget-based dialog, and returns null if the
    // dialog has none.
    QComboBox* choices() const { return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); }

    // The files the dialog lists under the chosen filter, once its model has caught up with the
    // folder and the filter (it reads and filters in the background), or after the bound.
    QSet<QString> listedOnceItIs(const QSet<QString>& expected) const
    {
        const auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        const auto* model = qobject_cast<const QFileSystemModel*>(view->model());
        const QModelIndex folder = model->index(dir.path());
        const auto names = [&] {
            QSet<QString> result;
            for (int row = 0; row < model->rowCount(folder); ++row)
                result << model->index(row, 0, folder).data().toString();
            return result;
        };
        // The outcome of the wait is ignored. On timeout the current listing is returned, and the
        // caller's EXPECT shows how it differs.
        static_cast<void>(QTest::qWaitFor([&] { return names() == expected; }, WaitMs));
        return names();
    }
};

TEST_F(OpenFileDialogTest, OffersEachChoiceByItsTextAlone)
{
    ASSERT_NE(choices(), nullptr);
    QStringList texts;
    for (int i = 0; i < choices()->count(); ++i)
        texts << choices()->itemText(i);
    // Only the text half of each pair is shown. The pattern never appears in the combo.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("SoftWare Talve, *.bin"), QStringLiteral("All")}));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
}

TEST_F(OpenFileDialogTest, AllListsEveryFileWithOrWithoutADot)
{
    const QSet<QString> binOnly{QStringLiteral("fw.bin")};
    EXPECT_EQ(listedOnceItIs(binOnly), binOnly);
    // Index 1 is "All". Its *.* must also match "firmware", which has no dot.
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    const QSet<QString> everyFile{QStringLiteral("fw.bin"), QStringLiteral("firmware"), QStringLiteral("notes.txt")};
    EXPECT_EQ(listedOnceItIs(everyFile), everyFile);
}

}  // namespace
