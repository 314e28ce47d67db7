#include "console/Entry.h"

#include "console/Unit1.h"

namespace {

// The application object owns its one form: Form1 is set while it is made and back to null
// when making it fails.
std::unique_ptr<TForm1> CreateForm(const FormFactory& createForm)
{
    std::unique_ptr<TForm1> form;
    try {
        form = createForm();
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
    Form1 = form.get();
    return form;
}

}  // namespace

int WinMain(platform::TApplication& application, const FormFactory& createForm)
{
    std::unique_ptr<TForm1> form;
    try {
        application.Initialize();
        form = CreateForm(createForm);
        form->show();
        application.Run();
    } catch (const platform::Exception& e) {
        application.ShowException(e);
        return 0;
    } catch (...) {
        try {
            throw platform::Exception(QString());
        } catch (const platform::Exception& e) {
            application.ShowException(e);
        }
        return 0;
    }
    return 0;
}
