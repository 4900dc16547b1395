// The terminal input decoder: byte sequences to keys, clicks and wheel
// turns, the lone-Esc wait and double clicks, with time passed in.
#include <gtest/gtest.h>

#include "platform/ui/key_decoder.h"
#include "platform/ui/toolkit.h"

namespace korvan::ui {
namespace {

std::vector<InputEvent> feed(KeyDecoder& d, std::string_view bytes, long now_ms = 0) {
    std::vector<InputEvent> out;
    for (unsigned char b : bytes) d.add(b, now_ms, out);
    return out;
}

TEST(KeyDecoder, SequencesGiveToolkitKeys) {
    struct Case {
        const char* bytes;
        int key;
        bool shift, control;
    };
    const Case cases[] = {
        {"a", 'a', false, false},
        {"\x18", 24, false, true},  // Ctrl+X, the cancel key
        {"\r", K_ENTER, false, false},
        {"\x7f", K_BACKSPACE, false, false},
        {"\t", K_TAB, false, false},
        {"\x1b[Z", K_BTAB, true, false},
        {"\x1bOP", K_F1, false, false},
        {"\x1b[21~", K_F10, false, false},
        {"\x1b[15;2~", key_f(5), true, false},
        {"\x1b[A", K_UP, false, false},
        {"\x1b[1;5D", K_LEFT, false, true},
        {"\x1b[3~", K_DEL, false, false},
        {"\x1b[5~", K_PGUP, false, false},
        {"\x1b[[A", K_F1, false, false},  // the Linux console's F1-F5
        {"\x1b[[C", key_f(3), false, false},
        {"\x1b[[E", key_f(5), false, false},
        {"\x1bx", K_ALT_X, false, false},
        {"\x1b"
         "A",
         K_ALT_A, false, false},
        {"\x1b[116;6u", 20, true, true},      // Shift+Ctrl+T, CSI u
        {"\x1b[27;6;84~", 20, true, true},    // Shift+Ctrl+T, modifyOtherKeys
        {"\x1b[27;5;120~", 24, false, true},  // Ctrl+X, modifyOtherKeys
        {"\x1b[97;3u", K_ALT_A, false, false},
        {"\x1b[27u", K_ESC, false, false},
        {"\xc3\xa9", 0x82, false, false},      // é in CP437
        {"\xe2\x94\x80", 0xC4, false, false},  // a box line
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        auto out = feed(d, c.bytes);
        ASSERT_EQ(out.size(), 1u) << c.bytes + 1;
        EXPECT_EQ(out[0].kind, InputEvent::Kind::Key);
        EXPECT_EQ(out[0].key, c.key) << c.bytes + 1;
        EXPECT_EQ(out[0].shift, c.shift) << c.bytes + 1;
        EXPECT_EQ(out[0].control, c.control) << c.bytes + 1;
        EXPECT_EQ(d.wait_ms(0), -1);
    }
}

TEST(KeyDecoder, LoneEscWaitsForTheRestOfASequence) {
    KeyDecoder d;
    std::vector<InputEvent> out;
    d.add(0x1B, 100, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.wait_ms(100), KeyDecoder::kEscWaitMs);
    d.expire(100 + KeyDecoder::kEscWaitMs - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(100 + KeyDecoder::kEscWaitMs, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, K_ESC);
    EXPECT_EQ(d.wait_ms(200), -1);
}

TEST(KeyDecoder, ConsoleFunctionKeysArriveInPiecesOrNotAtAll) {
    // Split across two reads inside the Esc wait: still one key.
    KeyDecoder split;
    EXPECT_TRUE(feed(split, "\x1b[[", 100).empty());
    EXPECT_GE(split.wait_ms(100), 0) << "the sequence waits for its letter";
    auto f2 = feed(split, "B", 100 + KeyDecoder::kEscWaitMs - 1);
    ASSERT_EQ(f2.size(), 1u);
    EXPECT_EQ(f2[0].key, key_f(2));

    // A letter past E is no key, and the decoder is back on plain input.
    KeyDecoder past;
    EXPECT_TRUE(feed(past, "\x1b[[F").empty());
    auto plain = feed(past, "F");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].key, 'F');

    // Cut off before its letter: given up, and the late letter is a plain key.
    KeyDecoder cut;
    feed(cut, "\x1b[[", 0);
    std::vector<InputEvent> none;
    cut.expire(KeyDecoder::kEscWaitMs, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(cut.wait_ms(KeyDecoder::kEscWaitMs), -1);
    auto late = feed(cut, "A", KeyDecoder::kEscWaitMs);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].key, 'A');
}

TEST(KeyDecoder, MouseReportsGiveClicksAndDoubleClicks) {
    KeyDecoder d;
    auto first = feed(d, "\x1b[<0;11;6M", 1000);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, InputEvent::Kind::Click);
    EXPECT_EQ(first[0].col, 10);
    EXPECT_EQ(first[0].row, 5);
    EXPECT_FALSE(first[0].double_click);
    EXPECT_TRUE(feed(d, "\x1b[<0;11;6m", 1050).empty());  // release
    EXPECT_TRUE(feed(d, "\x1b[<2;11;6M", 1060).empty());  // right button
    auto second = feed(d, "\x1b[<0;11;6M", 1000 + KeyDecoder::kDoubleClickMs);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].double_click);
    // A third press does not make another double click, nor does one too late.
    EXPECT_FALSE(feed(d, "\x1b[<0;11;6M", 1500)[0].double_click);
    EXPECT_FALSE(feed(d, "\x1b[<0;11;6M", 1500 + KeyDecoder::kDoubleClickMs + 1)[0].double_click);
}

TEST(KeyDecoder, WheelReportsGiveWheelTurnsWithModifiersOrWithout) {
    struct Case {
        const char* bytes;
        int delta;
    };
    const Case cases[] = {
        {"\x1b[<64;11;6M", -1}, {"\x1b[<65;11;6M", +1}, {"\x1b[<68;11;6M", -1},  // with Shift
        {"\x1b[<73;11;6M", +1},                                                  // with Meta
        {"\x1b[<81;11;6M", +1},                                                  // with Control
        {"\x1b[<92;11;6M", -1},                                                  // with all three
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        auto out = feed(d, c.bytes);
        ASSERT_EQ(out.size(), 1u) << c.bytes + 1;
        EXPECT_EQ(out[0].kind, InputEvent::Kind::Wheel) << c.bytes + 1;
        EXPECT_EQ(out[0].delta, c.delta) << c.bytes + 1;
        EXPECT_EQ(out[0].col, 10);
        EXPECT_EQ(out[0].row, 5);
    }
    // Sideways wheels, a wheel "release" and the other buttons with the
    // wheel's bit give nothing, and the decoder goes on with plain input.
    for (const char* bytes : {"\x1b[<66;11;6M", "\x1b[<67;11;6M", "\x1b[<64;11;6m", "\x1b[<96;11;6M", "\x1b[<1;11;6M",
                              "\x1b[<128;11;6M", "\x1b[<64;11M"}) {
        KeyDecoder d;
        EXPECT_TRUE(feed(d, bytes).empty()) << bytes + 1;
        auto next = feed(d, "b");
        ASSERT_EQ(next.size(), 1u) << bytes + 1;
        EXPECT_EQ(next[0].key, 'b');
    }
}

TEST(KeyDecoder, AWheelTurnIsNeverHalfOfADoubleClick) {
    const std::string click = "\x1b[<0;11;6M", wheel = "\x1b[<65;11;6M";
    // Wheel then click on the same cell at once: a single click.
    KeyDecoder d;
    ASSERT_EQ(feed(d, wheel, 1000).size(), 1u);
    auto after_wheel = feed(d, click, 1010);
    ASSERT_EQ(after_wheel.size(), 1u);
    EXPECT_FALSE(after_wheel[0].double_click);
    // Click, wheel, click: what was under the pointer has moved; no double click.
    KeyDecoder e;
    feed(e, click, 2000);
    feed(e, wheel, 2010);
    auto second = feed(e, click, 2020);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].double_click);
    // Without the wheel between, the same presses are a double click.
    KeyDecoder f;
    feed(f, click, 3000);
    EXPECT_TRUE(feed(f, click, 3020)[0].double_click);
}

TEST(KeyDecoder, MalformedInputNeverOverrunsAndRecovers) {
    KeyDecoder d;
    std::string noise = "\x1b[" + std::string(200, '1');
    EXPECT_TRUE(feed(d, noise).empty());
    EXPECT_TRUE(feed(d, "z").empty()) << "'z' is the final byte of the overlong sequence";
    auto out = feed(d, "q");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.back().key, 'q');
    auto bad = feed(d,
                    "\xc3"
                    "a");  // a broken UTF-8 sequence
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].key, '?');
    EXPECT_EQ(bad[1].key, 'a');
}

TEST(KeyDecoder, OverlongSequencesAreDroppedWholeUpToTheirFinalByte) {
    const std::string digits(40, '1');
    const std::string cases[] = {
        "\x1b[" + digits + "~",
        "\x1b[" + digits + ";5u",
        "\x1b[<0;" + digits + ";3M",
        "\x1b[?" + digits + " q",  // an intermediate byte before the final one
        "\x1b[" + std::string(KeyDecoder::kMaxParams + 1, '2') + "A",
    };
    for (const std::string& c : cases) {
        KeyDecoder d;
        auto out = feed(d, c + "a");
        ASSERT_EQ(out.size(), 1u) << c.substr(1);
        EXPECT_EQ(out[0].key, 'a') << c.substr(1);
        EXPECT_EQ(d.wait_ms(0), -1);
    }
    // A sequence cut off while it is being skipped is given up like any other.
    KeyDecoder d;
    feed(d, "\x1b[" + digits, 0);
    EXPECT_GE(d.wait_ms(0), 0);
    std::vector<InputEvent> none;
    d.expire(KeyDecoder::kEscWaitMs, none);
    EXPECT_TRUE(none.empty());
    auto out = feed(d, "1", KeyDecoder::kEscWaitMs);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, '1');
}

TEST(KeyDecoder, KeyCodesOutsideUnicodeGiveNoKey) {
    for (const char* bytes : {"\x1b[-5u", "\x1b[0u", "\x1b[1114112u", "\x1b[-97;3u", "\x1b[99999999999u",
                              "\x1b[27;5;-3~", "\x1b[27;5;0~", "\x1b[27;5;1114112~"}) {
        KeyDecoder d;
        EXPECT_TRUE(feed(d, bytes).empty()) << bytes + 1;
        auto next = feed(d, "b");
        ASSERT_EQ(next.size(), 1u) << bytes + 1;
        EXPECT_EQ(next[0].key, 'b');
    }
    KeyDecoder d;
    auto top = feed(d, "\x1b[1114111u");
    EXPECT_EQ(top.size(), 1u) << "the last code point is still a key";
}

}  // namespace
}  // namespace korvan::ui
