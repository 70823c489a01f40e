// The application as launched, with one event handler that throws: the
// crash test's child process.
#include "Classes/QuilloIPhoneAppDelegate.h"
#include "Platform/Application.h"

#include <QTimer>

#include <stdexcept>

int main(int argc, char** argv)
{
    platform::Application application(argc, argv);
    application.launch(std::make_shared<QuilloIPhoneAppDelegate>());
    QTimer::singleShot(100, [] { throw std::runtime_error("an event handler failed"); });
    return application.exec();
}
