#pragma once
// Where the records go: a PostgreSQL URL, as every PostgreSQL client takes it
// (postgresql://user@host:port/db, postgresql:///db?host=/run/postgresql),
// turned into the Qt PostgreSQL driver's settings. The URL's query
// parameters (sslmode, sslrootcert, connect_timeout, ...) become connection
// options; connect_timeout is 10 s unless the URL names one, and TCP
// keep-alives and a 60 s user time-out notice a server gone mid-push. A password in
// the URL is refused before anything else is looked at: it comes from
// ~/.pgpass, as for every client. No message ever shows a URL's user
// information or a password: every URL in a message goes through redactedUrl.

#include <QString>
#include <QStringList>

namespace quarn::pg {

struct DatabaseTarget {
    QString host;   // a name, an address, or a socket folder (starts with '/')
    int port = -1;  // -1: the driver's default
    QString database;
    QString user;
    QStringList options;  // key=value, for QSqlDatabase::setConnectOptions
    QString error;        // not empty: the URL is unusable, for people
};

constexpr int kDefaultConnectTimeoutS = 10;

DatabaseTarget parseDatabaseUrl(const QString& url);

// The target in libpq's keyword form ("host='/run/postgresql' dbname='q'
// connect_timeout=10 ..."), as Qt's driver hands it to libpq.
QString connectionString(const DatabaseTarget& target);

// The target's connect_timeout in seconds (0: libpq waits for ever).
int connectTimeoutS(const DatabaseTarget& target);

// The configured database URL: QUARN_DB, else [records] database= of the
// settings file (core/settings.h, the one the COM port mapping uses).
// Empty when none.
QString configuredDatabaseUrl();

// True when the text, a URL or not, carries a password: in its user
// information (user:password@), as a parameter whose name is "password"
// once percent-decoded, as libpq decodes it (?password=, ?pass%77ord=), or
// as libpq's keyword form (host=db password=x).
bool carriesPassword(const QString& url);

// The URL as messages show it: without its user information and without any
// password parameter however spelt, whether or not it parses ("postgresql://db.plant/quality"
// for "postgresql://st:secret@db.plant/quality"). Safe on any text.
QString redactedUrl(const QString& url);

}  // namespace quarn::pg
