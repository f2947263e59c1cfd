#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    // Test listing runs this binary too: no display may be needed at any time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application took the locale from the environment. Tests compare the system's
    // own texts (strerror, the loader's messages): those stay untranslated, whatever
    // language the locale of the run speaks.
    std::setlocale(LC_MESSAGES, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
