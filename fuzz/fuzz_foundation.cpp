// Decoders of the foundation's outside input: distribution file, language file, ini
// files (user.cfg, CntConfig.ini) and language-text sources.
#include "foundation/IniFile.h"
#include "foundation/SYSResources.h"
#include "foundation/SoftDistribution.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // All decoders below get the same bytes, so one input reaches the distribution, text, ini and
    // language-source readers together.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    TSoftDistribution distribution;
    QString error;
    distribution.LoadFromBytes(bytes, &error);

    TSYSResources texts;
    texts.ReadFromBuf(bytes.constData(), int(bytes.size()), true, false);
    texts.GetText(QString(), QStringLiteral("Sell"), QString());

    TIniFile ini;
    ini.LoadFromBytes(bytes);
    // After loading, real section and key names are read, each with a default, so lookups run over
    // whatever the bytes parsed into.
    ini.ReadInteger(QStringLiteral("NetSetting"), QStringLiteral("FirewallPort"), 1080);
    ini.ReadFloat(QStringLiteral("SvrConfig"), QStringLiteral("Trade_Port"), 0);

    ParseLanguageSource(bytes, texts, &error);
    return 0;
}
