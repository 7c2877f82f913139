// Writes a model folder of random weights (and optionally its GGUF twin) for
// benchmarks and the demo's model store:
//   quillby-write-model [--preset tiny-text|tiny-multimodal|270m|1b] [--format f32|f16|bf16|q4|q8]
//                       [--group-size 32|64|128] [--seed N] [--gguf FILE [--gguf-type f32|f16|bf16|q8_0]] FOLDER

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "testing/model/ModelWriter.h"

// Turns the command line into one ModelWriter::Options, writes the folder from it and then, when
// asked, the GGUF file. The exit code is 0 only when each requested write succeeded. A failed
// write prints its error on stderr and gives 1, and so does a bad command line, through
// showHelp(1).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a model folder of deterministic random weights."));
    parser.addHelpOption();
    const QCommandLineOption preset(QStringLiteral("preset"), QStringLiteral("tiny-text, tiny-multimodal, 270m or 1b."),
                                    QStringLiteral("name"), QStringLiteral("tiny-text"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("f32, f16, bf16, q4 or q8."),
                                    QStringLiteral("format"), QStringLiteral("bf16"));
    const QCommandLineOption groupSize(QStringLiteral("group-size"), QStringLiteral("32, 64 or 128."),
                                       QStringLiteral("size"), QStringLiteral("64"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the weights."),
                                  QStringLiteral("number"), QStringLiteral("1"));
    const QCommandLineOption gguf(QStringLiteral("gguf"), QStringLiteral("Also write the text decoder as GGUF."),
                                  QStringLiteral("file"));
    const QCommandLineOption ggufType(QStringLiteral("gguf-type"), QStringLiteral("f32, f16, bf16 or q8_0."),
                                      QStringLiteral("type"), QStringLiteral("bf16"));
    parser.addOptions({preset, format, groupSize, seed, gguf, ggufType});
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The model folder to write."));
    parser.process(app);
    // showHelp() ends the process, so the code below it can count on exactly one folder argument.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);

    ModelWriter::Options options;
    const QString presetName = parser.value(preset);
    // A preset replaces the whole Options value, so it has to be chosen before the format, group
    // size and seed are set; in the other order it would put back its own. An unknown name ends in
    // the help text instead of falling back to a preset.
    if (presetName == QLatin1String("tiny-text"))
        options = ModelWriter::tinyText();
    else if (presetName == QLatin1String("tiny-multimodal"))
        options = ModelWriter::tinyMultimodal();
    else if (presetName == QLatin1String("270m"))
        options = ModelWriter::gemma3TwoSeventyM();
    else if (presetName == QLatin1String("1b"))
        options = ModelWriter::gemma3OneB();
    else
        parser.showHelp(1);

    const QHash<QString, ModelWriter::Format> formats{{QStringLiteral("f32"), ModelWriter::Format::F32},
                                                      {QStringLiteral("f16"), ModelWriter::Format::F16},
                                                      {QStringLiteral("bf16"), ModelWriter::Format::BF16},
                                                      {QStringLiteral("q4"), ModelWriter::Format::Affine4},
                                                      {QStringLiteral("q8"), ModelWriter::Format::Affine8}};
    const QHash<QString, GgufWriter::Type> ggufTypes{{QStringLiteral("f32"), GgufWriter::Type::F32},
                                                     {QStringLiteral("f16"), GgufWriter::Type::F16},
                                                     {QStringLiteral("bf16"), GgufWriter::Type::BF16},
                                                     {QStringLiteral("q8_0"), GgufWriter::Type::Q8_0}};
    // Both names are checked before anything is written, because value() on a missing key would
    // quietly give a default enum value. A mistyped --gguf-type therefore stops the run even when
    // --gguf is absent.
    if (!formats.contains(parser.value(format)) || !ggufTypes.contains(parser.value(ggufType)))
        parser.showHelp(1);
    options.format = formats.value(parser.value(format));
    // Matters for q4 and q8 only; the other formats have no groups.
    options.groupSize = parser.value(groupSize).toInt();
    options.seed = parser.value(seed).toULongLong();

    QString error;
    if (!ModelWriter::write(parser.positionalArguments().constFirst(), options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The same options, seed included, go to both writers, so the GGUF file carries the folder's
    // text weights in its own type. It is written second: if it fails, the finished folder stays
    // in place although the exit code is 1. Giving --gguf-type without --gguf writes nothing more.
    if (parser.isSet(gguf)
        && !ModelWriter::writeGguf(parser.value(gguf), options, ggufTypes.value(parser.value(ggufType)), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
