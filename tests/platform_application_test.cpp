/*
 * Tests that TApplication::ExceptionText ends messages as its table expects, and that RunHandler
 * and the application object show their boxes through the scripted backend that ScopedDialogs
 * installs. The box tests read back what the backend recorded: owner, text, caption and flags.
 */
#include "platform/application.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

using namespace platform;

namespace {

TEST(ExceptionText, AppendsAFullStopAfterCharactersAboveIt)
{
    // Per the cases, a full stop follows a letter, a digit, '/' or a Cyrillic letter, but not '.',
    // '!', '-', a space or an empty message.
    const struct {
        const char16_t* message;
        const char16_t* shown;
    } cases[] = {
        {u"abc", u"abc."},
        {u"abc.", u"abc."},
        {u"abc!", u"abc!"},
        {u"", u""},
        {u"a-", u"a-"},
        {u"a ", u"a "},
        {u"a/", u"a/."},
        {u"5", u"5."},
        {u"'x' is not a valid integer value", u"'x' is not a valid integer value."},
        {u"Ошибка", u"Ошибка."},
    };
    for (const auto& c : cases) {
        const QString message = QString::fromUtf16(c.message);
        EXPECT_EQ(TApplication::ExceptionText(message), QString::fromUtf16(c.shown)) << message.toStdString();
    }
}

// Members initialise in declaration order, so boxes exists before scope installs it and is
// destroyed after scope.
class ApplicationBoxes : public ::testing::Test {
protected:
    ScriptedDialogBackend boxes;
    ScopedDialogs scope{boxes};

    // ASSERT_LT only leaves this helper, so a caller can still run its next expectation.
    void expectErrorBox(std::size_t index, const QString& text)
    {
        ASSERT_LT(index, boxes.shown().size());
        const MessageBoxRequest& request = boxes.shown()[index].request;
        EXPECT_EQ(request.owner, BoxOwner::Application);
        EXPECT_EQ(request.text, text);
        EXPECT_EQ(request.caption, QCoreApplication::applicationName());
        EXPECT_EQ(request.flags, MB_ICONERROR | MB_OK);
    }
};

// Each throw shows exactly one box and RunHandler returns. An EConvertError gets its full stop,
// "Port busy!" keeps its '!', and a std::runtime_error or an int shows empty text.
TEST_F(ApplicationBoxes, RunHandlerShowsWhatAHandlerThrowsAndReturns)
{
    RunHandler([] { throw EConvertError("'x' is not a valid integer value"); });
    RunHandler([] { throw Exception("Port busy!"); });
    RunHandler([] { throw std::runtime_error("not shown"); });
    RunHandler([] { throw 42; });

    ASSERT_EQ(boxes.shown().size(), 4u);
    expectErrorBox(0, "'x' is not a valid integer value.");
    expectErrorBox(1, "Port busy!");
    expectErrorBox(2, "");
    expectErrorBox(3, "");
}

TEST_F(ApplicationBoxes, RunHandlerShowsNothingWhenTheHandlerReturns)
{
    bool ran = false;
    RunHandler([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ApplicationBoxes, ExceptionFromABoxShownByAHandlerStaysInside)
{
    // The first box is scripted to answer IDOK and then throw. The test requires that this
    // exception does not leave RunHandler and that no second box is shown for it.
    boxes.expect({IDOK, [] { throw std::runtime_error("the box failed"); }});
    RunHandler([] { throw Exception("first"); });
    ASSERT_EQ(boxes.shown().size(), 1u);
    expectErrorBox(0, "first.");
}

TEST_F(ApplicationBoxes, ApplicationObjectShowsThroughTheSameBoxes)
{
    // Application() is set only while a TApplication lives, and the title comes from the test
    // binary's application name.
    EXPECT_EQ(Application(), nullptr);
    {
        TApplication application;
        application.Initialize();
        EXPECT_EQ(Application(), &application);
        EXPECT_EQ(application.Title(), QCoreApplication::applicationName());
        EXPECT_EQ(application.Title(), "platform_application_test");

        application.ShowException(Exception("Lost"));
        // Scripts the answer of the next box, so MessageBox returns IDNO.
        boxes.answer(IDNO);
        EXPECT_EQ(application.MessageBox("Erase?", "Confirm", MB_YESNO | MB_ICONWARNING), IDNO);
    }
    EXPECT_EQ(Application(), nullptr);

    ASSERT_EQ(boxes.shown().size(), 2u);
    expectErrorBox(0, "Lost.");
    const MessageBoxRequest& question = boxes.shown()[1].request;
    EXPECT_EQ(question.owner, BoxOwner::Application);
    EXPECT_EQ(question.text, "Erase?");
    EXPECT_EQ(question.caption, "Confirm");
    EXPECT_EQ(question.flags, MB_YESNO | MB_ICONWARNING);
}

}  // namespace
