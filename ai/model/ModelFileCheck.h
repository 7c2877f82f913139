#pragma once

#include <QString>

// Whether the model's files hold what their names say, before they count as
// the model: a file of the right size can still be an error page, a truncated
// shard or the files of another model. Reads headers and small files only (a
// shard's tensor data is never read), off the interface thread.
class ModelFileCheck
{
public:
    // Why the file at `path`, to be the model file `name`, cannot serve; "" when
    // it can. The configuration and the tokenizer's files parse as such, and a
    // shard's header parses with every tensor inside the file.
    static QString problemWithFile(const QString& name, const QString& path);
    // Why the six files of `folder` cannot serve together; "" when they can: the
    // weights are the ones the configuration implies, and the tokenizer's two
    // files make a tokenizer.
    static QString problemWithFolder(const QString& folder);
};
