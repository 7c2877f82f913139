#include "platform/MarkdownRenderer.h"

#include <cstdlib>
#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace {

// Raw HTML in a post is the writer's own markup and must survive rendering.
constexpr int kOptions = CMARK_OPT_UNSAFE;

cmark_syntax_extension* tableExtension()
{
    static std::once_flag once;
    static cmark_syntax_extension* table = nullptr;
    // The extension registry is process-wide; filling it once makes later
    // lookups plain reads, safe from any thread.
    std::call_once(once, [] {
        cmark_gfm_core_extensions_ensure_registered();
        table = cmark_find_syntax_extension("table");
    });
    return table;
}

} // namespace

QString MarkdownRenderer::renderHTML(const QString& markdown, Extensions extensions)
{
    cmark_syntax_extension* table = tableExtension();
    cmark_parser* parser = cmark_parser_new(kOptions);
    if (!parser)
        return {};
    if (extensions == Extensions::Tables && (!table || !cmark_parser_attach_syntax_extension(parser, table))) {
        cmark_parser_free(parser);
        return {};
    }
    const QByteArray source = markdown.toUtf8();
    cmark_parser_feed(parser, source.constData(), size_t(source.size()));
    cmark_node* document = cmark_parser_finish(parser);
    QString html;
    if (document) {
        if (char* rendered = cmark_render_html(document, kOptions, cmark_parser_get_syntax_extensions(parser))) {
            html = QString::fromUtf8(rendered);
            // An empty document still renders, as an empty text rather than a null one.
            if (html.isNull())
                html = QStringLiteral("");
            std::free(rendered);
        }
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    return html;
}
