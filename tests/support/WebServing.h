#pragma once

#include "web/WebServer.h"

#include <QDir>
#include <QString>

// Tells Web that the run's database and its recordings are in a test's Folder; the status it
// published, for a test to change and publish again.
inline TWebStatus PublishFolder(TWebServer& Web, const QString& Folder) {
    TWebStatus Status;
    Status.DatabaseOpen = true;
    Status.DatabasePath = QDir(Folder).filePath(QStringLiteral("Vantor2026.sqlite"));
    Status.RootFolder = Folder;
    Web.Publish(Status);
    return Status;
}

// Starts Web on the first free port of loopback among a hundred from First on; that port, 0
// when none was free. Each test file starts from a first port of its own.
inline int StartOnFreePort(TWebServer& Web, int First) {
    for (int Port = First; Port < First + 100; ++Port)
        if (Web.Start(QStringLiteral("127.0.0.1:%1").arg(Port)).isEmpty())
            return Port;
    return 0;
}
