// The HTML page of the example, rendered by headless Chromium: a probe script
// added to a copy of the page reads what the browser lays out (cell texts,
// whether the hidden row and column take any room, computed colours) and
// writes it into the DOM, which the browser then dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using json = nlohmann::json;

// Reads the laid-out page and changes nothing in it but the added pre element. An id that is
// missing from the cell list is recorded as null, so the test can name it, while a missing row of
// s2-table, B12 or object cell lookup that throws leaves no pre at all, which render() reports as
// a probe that did not run. An element counts as shown when it has client rectangles, which
// display: none takes away.
constexpr char kProbe[] = R"(<script>
(function () {
  const out = {cells: {}};
  const box = (element) => {
    if (!element) return null;
    const rects = element.getClientRects();
    const r = element.getBoundingClientRect();
    return {shown: rects.length > 0, top: r.top, bottom: r.bottom, width: r.width, height: r.height};
  };
  for (const id of ["s1-A1", "s1-B2", "s1-D3", "s1-E7", "s1-B9", "s1-B10", "s1-A6", "s2-A1", "s2-A2",
                    "s2-B3", "s2-D5", "s2-F6", "s2-G4", "s2-H3", "s2-I3", "s3-A5", "s3-A8"]) {
    const cell = document.getElementById(id);
    out.cells[id] = cell ? {text: cell.innerText, box: box(cell), background: getComputedStyle(cell).backgroundColor,
                            color: getComputedStyle(cell).color, weight: getComputedStyle(cell).fontWeight,
                            family: getComputedStyle(cell).fontFamily} : null;
  }
  const row = (table, n) => document.querySelector("#" + table + " tr[data-row='" + n + "']");
  out.row5 = box(row("s1-table", 5));
  out.row6 = box(row("s1-table", 6));
  out.row7 = box(row("s1-table", 7));
  out.band = getComputedStyle(document.getElementById("s1-B12")).backgroundColor;
  out.columnI = box(document.querySelector("#s2-table th[data-col='I']"));
  const title = row("s2-table", 1).querySelector("th");
  out.titleHeader = {classes: title.className, background: getComputedStyle(title).backgroundColor};
  out.marker = !!document.querySelector("#s1-G2 sup.object");
  const item = document.getElementById("s1-object-1");
  out.objectItem = item ? item.innerText : null;
  const pre = document.createElement("pre");
  pre.id = "zq-probe";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
)";

// Undoes the escaping the browser applies when it serializes text, in one pass from left to right,
// so that nothing is decoded twice: "&amp;lt;" becomes "&lt;" and not "<". A no-break space comes
// out as an ordinary one, so expected texts can be written with plain spaces. Other entities stay
// as they are.
std::string unescapeText(const std::string &html) {
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        const std::pair<const char *, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
        bool replaced = false;
        for (const auto &entity : entities) {
            const std::string name = entity.first;
            // compare() cuts the range off at the end of the string, so a partial entity at the
            // very end is merely unequal and its characters are copied as they stand.
            if (html.compare(i, name.size(), name) == 0) {
                out += entity.second;
                // The loop's own ++i steps over the last character: for "&lt;" at 10, i becomes 13
                // here and 14 for the next round.
                i += name.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += html[i];
    }
    return out;
}

// The page with a probe script, as headless Chromium lays it out: what the
// probe wrote into the DOM.
json render(const zqtest::TempDir &dir, const std::string &html) {
    zqtest::writeFile(dir / "probe.html", html);
    std::vector<std::string> argv = {ZQ_CHROMIUM,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + (dir / "profile"),
                                     "--window-size=1400,1200"};
    // Chromium refuses to start as root with its sandbox on, as happens in many containers.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    // The DOM is written to standard output as it stands after loading, so it includes the pre
    // element that the inline script added while the page was parsed.
    argv.push_back("--dump-dom");
    argv.push_back("file://" + (dir / "probe.html"));
    zqtest::RunOptions browserOptions;
    // Whatever the browser puts under the home directory lands in the temporary directory, as its
    // profile does.
    browserOptions.setEnv = {"HOME=" + dir.path()};
    const zqtest::RunResult browser = zqtest::runProgram(argv, browserOptions);
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. The
    // output is still searched after a bad exit code.
    EXPECT_EQ(browser.exitCode, 0) << browser.err;
    // The dump also holds the source of the probe script, but that spells the id in an assignment,
    // so this whole tag matches just the element it created.
    const std::string open = "<pre id=\"zq-probe\">";
    const size_t from = browser.out.find(open);
    if (from == std::string::npos) {
        ADD_FAILURE() << "the probe did not run:\n" << browser.err;
        return json::object();
    }
    // The first closing tag after the opening one is the right one, since a "<" inside the JSON is
    // serialized as "&lt;". The opening tag has 19 characters: with from at 100 and to at 150, the
    // JSON is the 31 characters from 119.
    const size_t to = browser.out.find("</pre>", from);
    return json::parse(
        unescapeText(browser.out.substr(from + open.size(), to - from - open.size())));
}

TEST(HtmlPage, ExampleAsTheBrowserShowsIt) {
    ASSERT_EQ(access(ZQ_CHROMIUM, X_OK), 0)
        << "no browser at " << ZQ_CHROMIUM
        << ": the setup installs Debian's chromium, which this test needs";
    zqtest::TempDir dir;
    zqtest::RunOptions inExamples;
    // The document is named without a directory below, so the program has to run in the examples
    // directory. The page itself goes to the temporary one.
    inExamples.cwd = ZQ_EXAMPLES;
    const zqtest::RunResult page =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "-f", "html", "-o",
                            dir / "page.html", "quarterly_report.zqs"},
                           inExamples);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    std::string html = zqtest::readFile(dir / "page.html");

    // Self-contained: nothing to fetch, no script of its own.
    for (const char *outside : {"http:", "https:", "<link", "<script", "src=", "@import", "url("})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;

    // This has to follow the search for outside references, because the probe itself contains
    // "<script". At the end of the body the script finds the cells already parsed. A page without
    // "</body>" makes insert() throw.
    html.insert(html.rfind("</body>"), kProbe);
    const json probe = render(dir, html);

    const json &cells = probe["cells"];
    const std::pair<const char *, const char *> texts[] = {
        {"s1-A1", "Region"},
        {"s1-B2", "$12,500.00"},
        {"s1-D3", "-5.0%"},
        {"s1-E7", "100%"},
        {"s1-B9", "April 1, 2024"},
        {"s1-B10",
         "Second-quarter revenue includes the new northern stores, which opened in February; their "
         "first full quarter of trading makes the North figures not directly comparable with last "
         "year."},
        {"s2-A1", "Order"},  // the title row comes first
        {"s2-A2", "Orders, first quarter 2024"},
        {"s2-B3", "2024-01-15"},
        {"s2-D5", "18,500"},
        {"s2-F6", "$-640.00"},
        {"s2-G4", "FALSE"},
        {"s2-H3", "04:30 PM"},
        {"s3-A5", "Prepared by the finance team. \xC2\xA9 2024 Example Trading Ltd."},
        {"s3-A8", "Old reports write powers as 10^3."},
    };
    for (const auto &text : texts) {
        SCOPED_TRACE(text.first);
        // A cell the probe did not find is null and cannot be indexed by key, so the test stops
        // here with the cell's name in the trace.
        ASSERT_TRUE(cells[text.first].is_object());
        EXPECT_EQ(cells[text.first]["text"], text.second);
        EXPECT_TRUE(cells[text.first]["box"]["shown"].get<bool>());
    }

    // Row 6 is hidden: it has no box, and row 7 follows row 5 directly.
    EXPECT_FALSE(probe["row6"]["shown"].get<bool>());
    // The hidden cell must still be in the page under its id: the probe gives it a box with shown
    // set to false, whereas a cell left out would have no box to look up.
    EXPECT_FALSE(cells["s1-A6"]["box"]["shown"].get<bool>());
    EXPECT_TRUE(probe["row5"]["shown"].get<bool>());
    // The tolerance leaves room for borders and fractions of a pixel, but not for a blank row:
    // with row 5 ending at 200, row 7 must start between 198.5 and 201.5.
    EXPECT_NEAR(probe["row7"]["top"].get<double>(), probe["row5"]["bottom"].get<double>(), 1.5);
    // Column I of the orders is hidden too.
    EXPECT_FALSE(probe["columnI"]["shown"].get<bool>());
    EXPECT_FALSE(cells["s2-I3"]["box"]["shown"].get<bool>());

    // The header's solid light grey shading, and the format-only band's 75%
    // pale yellow over white.
    EXPECT_EQ(cells["s1-A1"]["background"], "rgb(217, 217, 217)");
    // Each channel is 0.75 of the colour plus 0.25 of 255, so a blue of 204 gives 153 + 63.75,
    // about 217. The page must hold the mixed colour as opaque, for a translucent one would be
    // reported as rgba().
    EXPECT_EQ(probe["band"], "rgb(255, 245, 217)");
    // Computed weights are numbers, so bold reads as "700" however the style sheet writes it.
    EXPECT_EQ(cells["s1-A1"]["weight"], "700");
    EXPECT_EQ(cells["s1-D3"]["color"], "rgb(255, 0, 0)");
    // The computed family is the whole font list, fallbacks included, hence a search and not a
    // comparison.
    EXPECT_NE(cells["s2-A1"]["family"].get<std::string>().find("Arial"), std::string::npos);

    EXPECT_NE(probe["titleHeader"]["classes"].get<std::string>().find("title"), std::string::npos);
    EXPECT_EQ(probe["titleHeader"]["background"], "rgb(207, 224, 247)");
    EXPECT_TRUE(probe["marker"].get<bool>());
    // If the list item is missing the probe holds null here, which differs from the text and fails
    // the check without throwing.
    EXPECT_EQ(probe["objectItem"],
              "Object 1: from G2 to J14, embedded data of 220 bytes, size W480H320, framed");
}

// A long text runs on over an empty neighbour but stops where the next text
// begins: the probe measures how far the text's glyphs are visible (its own
// extent, cut by every box that clips it) against the next cell with text.
constexpr char kSpillProbe[] = R"(<script>
(function () {
  const visibleRight = (cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    let right = range.getBoundingClientRect().right;
    for (let box = cell.querySelector("div") || cell; box; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflow !== "visible" || style.overflowX !== "visible")
        right = Math.min(right, box.getBoundingClientRect().right);
      if (box.tagName === "TABLE") break;
    }
    return right;
  };
  const at = (id) => document.getElementById(id);
  const out = {
    a1: visibleRight(at("s1-A1")), b1Left: at("s1-B1").getBoundingClientRect().left,
    c1Left: at("s1-C1").getBoundingClientRect().left,
    a2: visibleRight(at("s1-A2")), b2Left: at("s1-B2").getBoundingClientRect().left,
  };
  const pre = document.createElement("pre");
  pre.id = "zq-probe";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
)";

// The fixture gives both cases, a text with an empty neighbour and one with a filled neighbour.
// The page comes from standard output here, as no -o is given.
TEST(HtmlPage, LongTextStopsAtTheNextText) {
    ASSERT_EQ(access(ZQ_CHROMIUM, X_OK), 0) << "no browser at " << ZQ_CHROMIUM;
    zqtest::TempDir dir;
    zqtest::RunOptions inFixtures;
    inFixtures.cwd = ZQ_FIXTURES;
    const zqtest::RunResult page = zqtest::runProgram(
        {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "-f", "html", "tool_spill.zqs"},
        inFixtures);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    std::string html = page.out;
    html.insert(html.rfind("</body>"), kSpillProbe);
    const json probe = render(dir, html);
    // render() returns an empty object when the probe left nothing, and reading a missing key of a
    // const json is not allowed, so the key is checked first.
    ASSERT_TRUE(probe.contains("a1")) << probe.dump();
    // A1 runs over the empty B1, and stops before C1's "short".
    EXPECT_GT(probe["a1"].get<double>(), probe["b1Left"].get<double>() + 10);
    // With B1 starting at 100 and C1 at 200, the visible end of A1 must lie beyond 110 and no
    // further than 200.5; the half pixel allows for fractional layout.
    EXPECT_LE(probe["a1"].get<double>(), probe["c1Left"].get<double>() + 0.5);
    // A2 stays in its own cell: B2 holds "x".
    EXPECT_LE(probe["a2"].get<double>(), probe["b2Left"].get<double>() + 0.5);
}

// Takes 22 characters of each source, exactly the length of "data:image/png;base64,", which keeps
// the image data out of the dump. A broken image can also be complete, so its natural width tells
// whether it was decoded.
constexpr char kPictureProbe[] = R"(<script>
(function () {
  const rect = (element) => {
    const r = element.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  };
  const images = Array.from(document.querySelectorAll("img"));
  const out = {
    count: images.length,
    sources: images.map((image) => image.getAttribute("src").slice(0, 22)),
    loaded: images.map((image) => image.complete && image.naturalWidth > 0),
    picture: images.length ? rect(images[0]) : null,
    from: rect(document.getElementById("s1-B3")),
    to: rect(document.getElementById("s1-C5")),
    item: document.getElementById("s1-object-1").innerText,
  };
  const pre = document.createElement("pre");
  pre.id = "zq-probe";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
)";

// A linked PNG picture stands over its anchor, B3 (half an inch in) to C5
// (half an inch in, half of its row down), as a data: image: the page holds
// it and fetches nothing.
TEST(HtmlPage, PicturesStandAtTheirAnchors) {
    ASSERT_EQ(access(ZQ_CHROMIUM, X_OK), 0) << "no browser at " << ZQ_CHROMIUM;
    zqtest::TempDir dir;
    zqtest::RunOptions inFixtures;
    inFixtures.cwd = ZQ_FIXTURES;
    const zqtest::RunResult page = zqtest::runProgram(
        {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "-f", "html", "xlsx_pictures.zqs"},
        inFixtures);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    std::string html = page.out;
    html.insert(html.rfind("</body>"), kPictureProbe);
    const json probe = render(dir, html);
    // The default of 0 turns an empty object from render() into a plain failure, and stopping here
    // keeps the indexing of the first image below valid.
    ASSERT_EQ(probe.value("count", 0), 1) << probe.dump();
    EXPECT_EQ(probe["sources"][0], "data:image/png;base64,");
    EXPECT_TRUE(probe["loaded"][0].get<bool>());
    const json &picture = probe["picture"], &from = probe["from"], &to = probe["to"];
    // Half an inch is 48 CSS pixels, and the tolerance covers borders and rounding: with B3
    // starting at 100, the picture may start between 146 and 152.
    EXPECT_NEAR(picture["left"].get<double>(), from["left"].get<double>() + 49, 3) << probe.dump();
    EXPECT_GT(picture["top"].get<double>(), from["top"].get<double>());
    EXPECT_LT(picture["top"].get<double>(), from["bottom"].get<double>());
    // The right edge is measured from the left of C5, since the anchor's end is an offset into
    // that cell.
    EXPECT_NEAR(picture["right"].get<double>(), to["left"].get<double>() + 49, 3) << probe.dump();
    // The bottom edge must fall strictly inside row 5; how far down is not pinned, because row
    // heights depend on the layout.
    EXPECT_GT(picture["bottom"].get<double>(), to["top"].get<double>());
    EXPECT_LT(picture["bottom"].get<double>(), to["bottom"].get<double>());
    EXPECT_NE(probe["item"].get<std::string>().find("shown as a picture at its anchor"),
              std::string::npos);
}

}  // namespace

