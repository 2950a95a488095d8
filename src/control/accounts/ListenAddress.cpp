#include "control/accounts/ListenAddress.h"

#include <QRegularExpression>

std::optional<std::string> ListenAddress(const TListenSetting& Setting, const QString& Listen,
                                         QString& Error) {
    const QString Text = Listen.trimmed();
    const QString Example = QStringLiteral("127.0.0.1:%1").arg(Setting.ExamplePort);
    // A bracketed address, or hexadecimal groups with two colons, is IPv6.
    static const QRegularExpression Ipv6(QStringLiteral(R"(^\[|^[0-9A-Fa-f.]*:[0-9A-Fa-f.]*:)"));
    if (Ipv6.match(Text).hasMatch()) {
        QString Off = Setting.Off;
        Off[0] = Off[0].toUpper();
        Error = QStringLiteral("%1=%2: IPv6 wordt niet ondersteund; geef een IPv4-adres of een "
                               "naam, zoals %3. %4.")
                    .arg(Setting.Key, Listen, Example, Off);
        return std::nullopt;
    }
    // Host names and IPv4 addresses only: civetweb reads a comma as a second address and a
    // letter after the port as an option.
    static const QRegularExpression Form(
        QStringLiteral(R"(^(?:([A-Za-z0-9.\-]+):)?([0-9]{1,5})$)"));
    const QRegularExpressionMatch Match = Form.match(Text);
    const int Port = Match.hasMatch() ? Match.captured(2).toInt() : 0;
    if (Port < 1 || Port > 65535) {
        Error = QStringLiteral("%1=%2 is geen adres zoals %3; %4.")
                    .arg(Setting.Key, Listen, Example, Setting.Off);
        return std::nullopt;
    }
    const QString Host =
        Match.captured(1).isEmpty() ? QStringLiteral("127.0.0.1") : Match.captured(1);
    return QStringLiteral("%1:%2").arg(Host).arg(Port).toStdString();
}

bool IsLoopbackAddress(const std::string& Address) {
    const QString Host = QString::fromStdString(Address.substr(0, Address.rfind(':')));
    return Host.startsWith(QLatin1String("127.")) ||
           Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}
