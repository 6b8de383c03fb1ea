/*
 * Holds test data only: a table of HTML samples, each with a label for its case, and a list of
 * pieces of text that must not be left once a sample has been cleaned. The samples are templates,
 * so a test has to fill in the placeholders before using one. A new sample that relies on another
 * tag or attribute usually needs an entry in the second table too.
 */
#pragma once

// Markup that tries every way of making a viewer load something: %C is the canary web
// server, %F a red picture on disk, %D the same picture as a data: URL. None of it may
// reach the server or show red, in our view or, once cleaned, in a web browser.
inline const char *const kHostile[][2] = {
    {"remote picture", "<img src=\"%C/img\">"},
    {"background attribute",
     "<body background=\"%C/bg\"><table background=\"%F\"><tr><td background=\"%C/td\">x</td></tr></table>"},
    {"CSS url()", "<p style=\"background-image: url(%C/css)\">x</p><div style=\"background: url('%F')\">y</div>"
                  "<td style=\"background:u\\72l(%C/escaped)\">z</td>"},
    {"CSS @import", "<style>@import url(%C/import.css); body { background: url(%F) }</style>text"},
    {"link element", "<link rel=\"stylesheet\" href=\"%C/sheet.css\"><link rel=\"icon\" href=\"%C/icon\">text"},
    {"iframe", "<iframe src=\"%C/frame\"></iframe><iframe srcdoc=\"&lt;img src=%C/srcdoc&gt;\"></iframe>"},
    {"frame", "<frameset><frame src=\"%C/frame2\"></frameset>"},
    {"object", "<object data=\"%C/obj\" type=\"image/png\"></object><object data=\"%F\"></object>"},
    {"embed", "<embed src=\"%C/embed\"><embed src=\"%F\">"},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0; url=%C/refresh\">text"},
    {"base", "<base href=\"%C/\"><img src=\"relative.png\"><a href=\"relative\">r</a>"},
    {"srcset", "<img srcset=\"%C/1x 1x, %F 2x\" src=\"cid:none\"><picture><source srcset=\"%C/p\"></picture>"},
    {"SVG image and use", "<svg><image href=\"%C/svg\" xlink:href=\"%F\"/><use href=\"%C/use#x\"/></svg>"},
    {"file URL", "<img src=\"file://%F\"><img src=\"file:///etc/passwd\">"},
    {"bare paths", "<img src=\"%F\"><img src=\"/dev/zero\"><img src=\"/etc/passwd\">"},
    {"data URL", "<img src=\"%D\"><a href=\"%D\">d</a>"},
    {"onerror", "<img src=\"cid:missing\" onerror=\"this.src='%C/onerror'\"><body onload=\"x()\">"},
    {"entity-encoded schemes",
     "<img src=\"&#102;&#105;&#108;&#101;://%F\"><img src=\"&#x64;ata:image/png;base64,\">"
     "<a href=\"&#x6A;avascript:alert(1)\">j</a><img src=\"fi&#9;le://%F\">"},
    {"mixed-case schemes", "<IMG SRC=\"FiLe://%F\"><a HREF=\"JaVaScRiPt:x\">j</a><img src=\"DaTa:image/png,x\">"},
    {"video and input", "<video poster=\"%C/poster\" src=\"%C/video\"></video><input type=\"image\" src=\"%C/input\">"},
    {"script", "<script>new Image().src='%C/script';fetch('%C/fetch')</script>"
               "<SCRIPT src=\"%C/external.js\"></SCRIPT><noscript><p>no</p></noscript>"},
    {"unclosed tags", "<p><b><i><img src=\"%F\" <table><tr><td background=\"%C/unclosed\">text <img src=\"%F"},
};

// Plain pieces of text, not parsed markup: "<frame" also covers "<frameset", and "relative"
// catches both addresses of the base sample. They are in lower case, so the output has to be
// compared without regard to case for the mixed-case samples to count. The visible text of the
// samples must not contain them; it is kept to words such as "x", "text" and "no".
inline const char *const kForbiddenInOutput[] = {
    "file:", "/dev/zero", "/etc/passwd", "data:", "url(", "@import", "<iframe", "<frame", "<object", "<embed",
    "<meta", "<link", "<base", "srcset", "<svg", "<image", "<use", "onerror", "onload", "javascript", "background=",
    "poster", "<input", "<style", "<script", "relative"};
