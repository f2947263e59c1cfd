#include "ui/common/systemtexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The texts Qt's Japanese translation lacks (its file dialog's type column names a folder
// in a context that translation does not know yet). Installed after Qt's, it is asked
// first and answers only for these.
class CMissingSystemTexts : public QTranslator
{
public:
    explicit CMissingSystemTexts(QObject* parent) : QTranslator(parent) {}

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (!context || !sourceText)
            return QString();
        return Texts().value(QLatin1String(context) + u'\x04' + QLatin1String(sourceText));
    }

    bool isEmpty() const override { return false; }

private:
    static const QHash<QString, QString>& Texts()
    {
        static const QHash<QString, QString> texts = {
            {QStringLiteral("QAbstractFileIconProvider\x04" "Folder"), QStringLiteral("フォルダー")},
            {QStringLiteral("QAbstractFileIconProvider\x04" "Drive"), QStringLiteral("ドライブ")},
            {QStringLiteral("QAbstractFileIconProvider\x04" "File"), QStringLiteral("ファイル")},
        };
        return texts;
    }
};

} // namespace

bool InstallSystemTexts()
{
    // File type names come from the MIME database in the default locale's language.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(QCoreApplication::instance());
    const bool loaded = translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    QCoreApplication::installTranslator(new CMissingSystemTexts(QCoreApplication::instance()));
    return loaded;
}
