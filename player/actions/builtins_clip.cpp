// MovieClip methods.
#include <cmath>

#include "player/actions/interpreter.h"

namespace kelpo::player::actions {
namespace {

// Goes to a frame given as a number or a label ("label" or "target:label").
void goto_value(Interpreter& m, Clip* clip, const Value& frame, bool play) {
    if (frame.is_string()) {
        // A string that parses as a number is a frame number, so "5" goes to frame 5; only a
        // string that gives NaN here, such as "intro", is taken as a label.
        double n = string_to_number(frame.text, m.version());
        if (!std::isnan(n))
            clip->goto_frame(clamp_int(n), play);
        else
            clip->goto_label(frame.text, play);
        return;
    }
    // Non-string values are converted with the interpreter's rules; a value that converts to NaN,
    // such as undefined, leaves the clip where it is.
    double n = m.to_number(frame);
    if (!std::isnan(n)) clip->goto_frame(clamp_int(n), play);
}

Value clip_value(Interpreter& m, Clip* clip) {
    // A null clip, as from a failed create or duplicate, becomes undefined for the script.
    return clip ? Value::from(m.clip_object(clip)) : Value{};
}

// A new clip gets the enumerable properties of the initialisation object given with it.
Value with_init_object(Interpreter& m, Clip* clip, const Value& init) {
    Value object = clip_value(m, clip);
    // Without a clip the init object is ignored and undefined is returned; properties flagged
    // DontEnum are not copied.
    if (clip && init.is_object())
        for (const Property& prop : init.object->properties())
            if (!(prop.flags & DontEnum)) m.set_member(object, prop.name, prop.value);
    return object;
}

using ClipMethod = Value (*)(Interpreter&, Clip*, std::vector<Value>&);

// flags: DontEnum plus the versions the method exists for.
void clip_method(Interpreter& m, Object* proto, const char* name, ClipMethod fn,
                 int flags = DontEnum) {
    // Each method is wrapped so that a `this` that is not a clip returns undefined without calling
    // fn, which lets every fn below assume a non-null clip.
    auto call = [fn](Interpreter& m, Value self, std::vector<Value>& args) {
        Clip* clip = m.clip_of(self);
        return clip ? fn(m, clip, args) : Value{};
    };
    proto->define(name, Value::from(m.new_function(call)), flags);
}

int next_highest_depth(Clip* clip) {
    // One above the deepest child, or 0 with no children: depths 0 and 3 give 4, while a lone
    // child at -5 still gives 0 because the start value is 0.
    int depth = 0;
    for (Clip* child : clip->children()) depth = std::max(depth, child->depth() + 1);
    return depth;
}

} // namespace

void install_clip_builtins(Interpreter& m) {
    m.clip_proto = m.new_object();
    Object* p = m.clip_proto;
    clip_method(m, p, "play", [](Interpreter&, Clip* c, std::vector<Value>&) {
        c->play();
        return Value{};
    });
    clip_method(m, p, "stop", [](Interpreter&, Clip* c, std::vector<Value>&) {
        c->stop();
        return Value{};
    });
    clip_method(m, p, "nextFrame", [](Interpreter&, Clip* c, std::vector<Value>&) {
        // Moves with play set to false, so the clip stops on the new frame; frames outside the
        // clip are left to goto_frame.
        c->goto_frame(c->current_frame() + 1, false);
        return Value{};
    });
    clip_method(m, p, "prevFrame", [](Interpreter&, Clip* c, std::vector<Value>&) {
        c->goto_frame(c->current_frame() - 1, false);
        return Value{};
    });
    clip_method(m, p, "gotoAndPlay", [](Interpreter& m, Clip* c, std::vector<Value>& a) {
        goto_value(m, c, arg(a, 0), true);
        return Value{};
    });
    clip_method(m, p, "gotoAndStop", [](Interpreter& m, Clip* c, std::vector<Value>& a) {
        goto_value(m, c, arg(a, 0), false);
        return Value{};
    });
    clip_method(m, p, "getDepth", [](Interpreter&, Clip* c, std::vector<Value>&) {
        return Value::from(double(c->depth()));
    });
    clip_method(
        m, p, "getNextHighestDepth",
        [](Interpreter&, Clip* c, std::vector<Value>&) {
            return Value::from(double(next_highest_depth(c)));
        },
        DontEnum | OnlyFrom7);
    clip_method(
        m, p, "getInstanceAtDepth",
        [](Interpreter& m, Clip* c, std::vector<Value>& a) {
            // Linear scan of the children; the first child found at that depth is returned, and
            // undefined when none matches.
            int depth = m.to_int(arg(a, 0));
            for (Clip* child : c->children())
                if (child->depth() == depth) return clip_value(m, child);
            return Value{};
        },
        DontEnum | OnlyFrom7);
    clip_method(
        m, p, "createEmptyMovieClip",
        [](Interpreter& m, Clip* c, std::vector<Value>& a) {
            // Both a name and a depth are needed; with fewer arguments nothing is created.
            if (a.size() < 2) return Value{};
            return clip_value(m, c->create_empty(m.to_string(a[0]), m.to_int(a[1])));
        },
        DontEnum | OnlyFrom6);
    clip_method(m, p, "duplicateMovieClip", [](Interpreter& m, Clip* c, std::vector<Value>& a) {
        if (a.size() < 2) return Value{};
        // The optional third argument is an init object whose enumerable properties are copied
        // onto the duplicate.
        return with_init_object(m, c->duplicate(m.to_string(a[0]), m.to_int(a[1])), arg(a, 2));
    });
    clip_method(m, p, "attachMovie", [](Interpreter& m, Clip* c, std::vector<Value>& a) {
        if (a.size() < 3) return Value{};
        // Arguments are the exported id, the new instance name and the depth; an optional fourth
        // is the init object.
        Clip* child = c->attach(m.to_string(a[0]), m.to_string(a[1]), m.to_int(a[2]));
        return with_init_object(m, child, arg(a, 3));
    });
    clip_method(m, p, "swapDepths", [](Interpreter& m, Clip* c, std::vector<Value>& a) {
        Value target = arg(a, 0);
        Clip* other = m.clip_of(target);
        // A clip target swaps only with a sibling under the same parent; a number or numeric
        // string is a depth, and any other value, such as a boolean, does nothing.
        if (other) {
            if (other->parent() == c->parent()) c->swap_depth(other->depth());
        } else if (target.is_number() || target.is_string()) {
            double depth = m.to_number(target);
            if (!std::isnan(depth)) c->swap_depth(clamp_int(depth));
        }
        return Value{};
    });
    clip_method(m, p, "removeMovieClip", [](Interpreter&, Clip* c, std::vector<Value>&) {
        c->remove();
        return Value{};
    });
    clip_method(m, p, "getBytesLoaded",
                [](Interpreter&, Clip*, std::vector<Value>&) { return Value::from(1); });
    clip_method(m, p, "getBytesTotal",
                [](Interpreter&, Clip*, std::vector<Value>&) { return Value::from(1); });
    clip_method(m, p, "getSWFVersion", [](Interpreter& m, Clip*, std::vector<Value>&) {
        // Reports the host's version number, not the version the interpreter runs scripts under.
        return Value::from(double(m.host().swf_version()));
    });
    for (const char* drawing : {"moveTo", "lineTo", "curveTo", "beginFill", "beginGradientFill",
                                "endFill", "lineStyle", "clear"})
        clip_method(m, p, drawing,
                    [](Interpreter&, Clip*, std::vector<Value>&) { return Value{}; });
    // Calling or constructing MovieClip itself yields undefined; it exists so that
    // `MovieClip.prototype` and `constructor` link the clip prototype both ways.
    Object* ctor = m.new_function([](Interpreter&, Value, std::vector<Value>&) { return Value{}; });
    ctor->define("prototype", Value::from(p));
    p->define("constructor", Value::from(ctor));
    m.global->define("MovieClip", Value::from(ctor));
}

} // namespace kelpo::player::actions
