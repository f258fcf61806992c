#include "ServiceConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace pairing {

namespace {

const QString prefix = QStringLiteral("KORVELLA_PAIRING_");

struct Key {
    const char *name;
    const char *defaultValue;
    const char *help;
};

// The one list of settings: names, defaults and the help text printed by --help.
const Key keys[] = {
    {"LISTEN_ADDRESS", "127.0.0.1", "address to listen on (TLS belongs to a reverse proxy)"},
    {"PORT", "8787", "TCP port"},
    {"BASE_PATH", "/api", "path prefix of the endpoints"},
    {"DATABASE", "sqlite:korvella-pairing.sqlite",
     "sqlite:PATH, or postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME "
     "(a socket directory as ?host=/run/postgresql)"},
    {"BOT_TOKEN", "", "the official bot's token (or BOT_TOKEN_FILE)"},
    {"BOT_TOKEN_FILE", "", "file holding the token, e.g. a systemd credential"},
    {"BOT_USERNAME", "", "the bot's user name, to accept /pair@name"},
    {"TELEGRAM_API", "https://api.telegram.org", "Bot API origin"},
    {"UPDATES", "polling", "polling (getUpdates), webhook, or off"},
    {"POLL_TIMEOUT", "50", "long-polling timeout in seconds"},
    {"WEBHOOK_PATH", "", "webhook path (default BASE_PATH/telegram-webhook)"},
    {"WEBHOOK_SECRET", "", "secret token Telegram sends with each webhook call (or _FILE)"},
    {"WEBHOOK_SECRET_FILE", "", "file holding the webhook secret"},
    {"WEBHOOK_URL", "", "public https URL of the webhook; registered with Telegram at start"},
    {"CREATE_BURST", "10", "codes one client may create at once"},
    {"CREATE_RATE", "3", "codes per minute one client may create after that (0: no limit)"},
    {"STATUS_BURST", "60", "status requests one client may send at once"},
    {"STATUS_RATE", "120", "status requests per minute after that (0: no limit)"},
    {"CHAT_BURST", "10", "pairing attempts one chat may send at once"},
    {"CHAT_RATE", "6", "pairing attempts per minute after that (0: no limit)"},
    {"MAX_LIVE_CODES", "100000", "unredeemed, unexpired codes the service keeps at most"},
    {"MAX_CONNECTIONS", "512", "open HTTP connections at most"},
    {"REMOTE_CONTROL", "on",
     "on: paired apps get a device token and take commands from their chat; off"},
    {"TRUSTED_PROXIES", "127.0.0.0/8,::1/128",
     "proxies whose X-Forwarded-For names the client (comma-separated subnets)"},
};

class Reader {
public:
    Reader(const QMap<QString, QString> &values, QStringList *errors)
        : m_values(values)
        , m_errors(errors) {}

    QString text(const char *name) const {
        const auto it = m_values.constFind(prefix + QLatin1String(name));
        if (it != m_values.cend())
            return it->trimmed();
        for (const Key &key : keys) {
            if (qstrcmp(key.name, name) == 0)
                return QString::fromUtf8(key.defaultValue);
        }
        Q_UNREACHABLE();
    }

    int number(const char *name, int min, int max) const {
        bool ok = false;
        const int value = text(name).toInt(&ok);
        if (!ok || value < min || value > max) {
            fail(QStringLiteral("%1%2 must be a whole number from %3 to %4")
                     .arg(prefix, QLatin1String(name))
                     .arg(min)
                     .arg(max));
            return min;
        }
        return value;
    }

    // A secret given directly or as a file; the file's content wins when both are set.
    QString secret(const char *name, const char *fileName) const {
        const QString path = text(fileName);
        if (path.isEmpty())
            return text(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("%1%2: cannot read %3").arg(prefix, QLatin1String(fileName), path));
            return {};
        }
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    void fail(const QString &message) const { m_errors->append(message); }

private:
    const QMap<QString, QString> &m_values;
    QStringList *m_errors;
};

bool isLoopbackUrl(const QUrl &url) {
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || address.isLoopback();
}

std::optional<DatabaseSettings> parseDatabase(const QString &text) {
    DatabaseSettings settings;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        settings.driver = QStringLiteral("QSQLITE");
        QString path = text.mid(7);
        if (path.startsWith(QLatin1String("//")))
            path = path.mid(2);
        settings.databaseName = path;
        settings.connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        return path.isEmpty() ? std::nullopt : std::optional(settings);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        return std::nullopt;
    settings.driver = QStringLiteral("QPSQL");
    settings.databaseName = url.path().mid(1);
    settings.host = url.host();
    settings.port = url.port();
    settings.user = url.userName(QUrl::FullyDecoded);
    settings.password = url.password(QUrl::FullyDecoded);
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host")))
        settings.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("user")))
        settings.user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    settings.connectOptions = QStringLiteral("connect_timeout=5");
    return settings.databaseName.isEmpty() ? std::nullopt : std::optional(settings);
}

std::optional<QList<QPair<QHostAddress, int>>> parseSubnets(const QString &text) {
    QList<QPair<QHostAddress, int>> subnets;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString item = part.trimmed();
        if (!item.contains(QLatin1Char('/')))
            item += item.contains(QLatin1Char(':')) ? QLatin1String("/128") : QLatin1String("/32");
        const auto subnet = QHostAddress::parseSubnet(item);
        if (subnet.first.isNull())
            return std::nullopt;
        subnets.append(subnet);
    }
    return subnets;
}

} // namespace

QString DatabaseSettings::describe() const {
    if (driver == QLatin1String("QSQLITE"))
        return QStringLiteral("SQLite database %1").arg(QFileInfo(databaseName).absoluteFilePath());
    return QStringLiteral("PostgreSQL database %1 on %2%3%4")
        .arg(databaseName, host.isEmpty() ? QStringLiteral("the default socket") : host,
             port > 0 ? QStringLiteral(":") + QString::number(port) : QString(),
             user.isEmpty() ? QString() : QStringLiteral(" as ") + user);
}

namespace Config {

QMap<QString, QString> fromEnvironment() {
    QMap<QString, QString> values;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(prefix))
            values.insert(name, environment.value(name));
    }
    return values;
}

std::optional<QMap<QString, QString>> fromFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QMap<QString, QString> values;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *error = QStringLiteral("%1:%2: expected KEY=VALUE").arg(path).arg(lineNumber);
            return std::nullopt;
        }
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 &&
            (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(line.left(equals).trimmed(), value);
    }
    return values;
}

std::optional<ServiceConfig> build(const QMap<QString, QString> &values, QStringList *errors) {
    const qsizetype errorsBefore = errors->size();
    const Reader read(values, errors);
    for (const QString &name : values.keys()) {
        const bool known = std::any_of(std::begin(keys), std::end(keys), [&](const Key &key) {
            return name == prefix + QLatin1String(key.name);
        });
        if (!known)
            read.fail(QStringLiteral("unknown setting %1").arg(name));
    }

    ServiceConfig config;
    config.listenAddress = QHostAddress(read.text("LISTEN_ADDRESS"));
    if (config.listenAddress.isNull())
        read.fail(QStringLiteral("%1LISTEN_ADDRESS is not an IP address").arg(prefix));
    config.port = quint16(read.number("PORT", 0, 65535));

    config.basePath = read.text("BASE_PATH");
    while (config.basePath.endsWith(QLatin1Char('/')))
        config.basePath.chop(1);
    if (!config.basePath.isEmpty() && !config.basePath.startsWith(QLatin1Char('/')))
        read.fail(QStringLiteral("%1BASE_PATH must start with '/'").arg(prefix));

    if (const auto database = parseDatabase(read.text("DATABASE")))
        config.database = *database;
    else
        read.fail(QStringLiteral("%1DATABASE is neither sqlite:PATH nor a postgresql:// URL")
                      .arg(prefix));

    const QString mode = read.text("UPDATES");
    if (mode == QLatin1String("polling"))
        config.updates = UpdateMode::Polling;
    else if (mode == QLatin1String("webhook"))
        config.updates = UpdateMode::Webhook;
    else if (mode == QLatin1String("off"))
        config.updates = UpdateMode::Off;
    else
        read.fail(QStringLiteral("%1UPDATES must be polling, webhook or off").arg(prefix));

    config.botToken = read.secret("BOT_TOKEN", "BOT_TOKEN_FILE");
    static const QRegularExpression tokenPattern(QStringLiteral("^[0-9]+:[A-Za-z0-9_-]+$"));
    if (config.botToken.isEmpty()) {
        if (config.updates != UpdateMode::Off)
            read.fail(QStringLiteral("%1BOT_TOKEN (or BOT_TOKEN_FILE) is required unless "
                                     "%1UPDATES=off")
                          .arg(prefix));
    } else if (!tokenPattern.match(config.botToken).hasMatch()) {
        read.fail(QStringLiteral("%1BOT_TOKEN is not a bot token (digits, ':', letters, digits, "
                                 "'_' or '-')")
                      .arg(prefix));
    }
    config.botUsername = read.text("BOT_USERNAME");
    if (config.botUsername.startsWith(QLatin1Char('@')))
        config.botUsername.remove(0, 1);

    config.telegramApiBase = read.text("TELEGRAM_API");
    while (config.telegramApiBase.endsWith(QLatin1Char('/')))
        config.telegramApiBase.chop(1);
    const QUrl api(config.telegramApiBase, QUrl::StrictMode);
    // The token travels in the URL path: never in clear text beyond this machine.
    if (!api.isValid() || api.host().isEmpty() ||
        !(api.scheme() == QLatin1String("https") ||
          (api.scheme() == QLatin1String("http") && isLoopbackUrl(api))))
        read.fail(
            QStringLiteral("%1TELEGRAM_API must be an https:// URL (http:// only on loopback)")
                .arg(prefix));
    config.pollTimeoutSeconds = read.number("POLL_TIMEOUT", 0, 50);

    config.webhookPath = read.text("WEBHOOK_PATH");
    if (config.webhookPath.isEmpty())
        config.webhookPath = config.basePath + QStringLiteral("/telegram-webhook");
    else if (!config.webhookPath.startsWith(QLatin1Char('/')))
        read.fail(QStringLiteral("%1WEBHOOK_PATH must start with '/'").arg(prefix));
    config.webhookSecret = read.secret("WEBHOOK_SECRET", "WEBHOOK_SECRET_FILE");
    config.webhookUrl = read.text("WEBHOOK_URL");
    if (config.updates == UpdateMode::Webhook) {
        // The Bot API's own rule for secret_token: 1-256 characters A-Z, a-z, 0-9, _ and -.
        static const QRegularExpression secretPattern(QStringLiteral("^[A-Za-z0-9_-]{1,256}$"));
        if (!secretPattern.match(config.webhookSecret).hasMatch())
            read.fail(QStringLiteral("webhook mode needs %1WEBHOOK_SECRET: 1 to 256 characters "
                                     "A-Z, a-z, 0-9, '_' or '-'")
                          .arg(prefix));
        const QUrl hook(config.webhookUrl, QUrl::StrictMode);
        if (!config.webhookUrl.isEmpty() &&
            (!hook.isValid() || hook.scheme() != QLatin1String("https")))
            read.fail(QStringLiteral("%1WEBHOOK_URL must be an https:// URL").arg(prefix));
    }

    config.createLimit = {read.number("CREATE_BURST", 1, 1000000),
                          read.number("CREATE_RATE", 0, 6000000)};
    config.statusLimit = {read.number("STATUS_BURST", 1, 1000000),
                          read.number("STATUS_RATE", 0, 6000000)};
    config.chatLimit = {read.number("CHAT_BURST", 1, 1000000),
                        read.number("CHAT_RATE", 0, 6000000)};
    config.maxLiveCodes = read.number("MAX_LIVE_CODES", 1, 100000000);
    config.http.maxConnections = read.number("MAX_CONNECTIONS", 1, 100000);
    const QString remote = read.text("REMOTE_CONTROL");
    if (remote != QLatin1String("on") && remote != QLatin1String("off"))
        read.fail(QStringLiteral("%1REMOTE_CONTROL must be on or off").arg(prefix));
    config.remoteControl = remote == QLatin1String("on");
    if (const auto proxies = parseSubnets(read.text("TRUSTED_PROXIES")))
        config.trustedProxies = *proxies;
    else
        read.fail(
            QStringLiteral("%1TRUSTED_PROXIES must list subnets such as 10.0.0.0/8").arg(prefix));

    if (errors->size() != errorsBefore)
        return std::nullopt;
    return config;
}

QString keysHelp() {
    QString text;
    for (const Key &key : keys) {
        text += QStringLiteral("  %1%2").arg(prefix, QLatin1String(key.name));
        if (*key.defaultValue)
            text += QStringLiteral(" (default %1)").arg(QLatin1String(key.defaultValue));
        text += QStringLiteral("\n      %1\n").arg(QLatin1String(key.help));
    }
    return text;
}

} // namespace Config

} // namespace pairing
