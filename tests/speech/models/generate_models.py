#!/usr/bin/python3
"""Writes small speech-synthesis models in the two formats sherpa-onnx reads, for the tests.

piper DIR [--recording WAV] [--heavy N]
    A Piper VITS voice: DIR/model.onnx, DIR/model.onnx.json, DIR/tokens.txt. The model answers
    440 Hz for 256 samples per token it receives, or, with --recording, the stored recording
    (16-bit mono WAV) whatever it receives. --heavy N adds N dense layers of matrix products
    (their result is multiplied by zero) so a run costs about what a real voice costs.
kokoro DIR [--speakers N] [--heavy N]
    A Kokoro voice folder: DIR/model.onnx, DIR/voices.bin, DIR/tokens.txt and the two English
    pronunciation lists. The model's output is half a second of 440 Hz (KOKORO_TONE samples),
    then what reached it: every token id / 1000, the style's first value (speaker id / 100, from
    voices.bin), and the speed.
"""

import argparse
import math
import os
import struct
import sys
import wave

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
KOKORO_TONE = 12000
IPA = list(" !,.:;?'-abcdefghijklmnopqrstuvwxyz"
           "æçðøħŋœǀǁǂǃɐɑɒɓɔɕɖɗɘəɚɛɜɝɞɟɠɡɢɣɤɥɦɧɨɪɫɬɭɮɯɰɱɲɳɴɵɶɸɹɺɻɽɾʀʁʂʃʄʈʉʊʋʌʍʎʏʐʑʒʔʕʘʙʛʜʝʟʡʢʤʧʰʲˈˌːˑ˞βθχᵻⱱ"
           "AIWYOQ\u0303\u0329")


def write_tokens(path, symbols):
    with open(path, "w", encoding="utf-8") as out:
        for index, symbol in enumerate(symbols):
            out.write(f"{symbol} {index}\n")


def heavy_layers(nodes, initializers, anchor, layers):
    """Matrix products over a 256-wide state whose result is multiplied by zero into `anchor`.
    The state starts from `anchor`'s mean, so none of it can be computed before a run."""
    if layers <= 0:
        return anchor
    rng = np.random.default_rng(7)
    initializers.append(numpy_helper.from_array(rng.standard_normal((64, 256)).astype(np.float32) * 0.05, "heavy_seed"))
    nodes.append(helper.make_node("ReduceMean", [anchor], ["heavy_mean"], keepdims=0))
    nodes.append(helper.make_node("Add", ["heavy_seed", "heavy_mean"], ["heavy_in"]))
    state = "heavy_in"
    for i in range(layers):
        weight = f"heavy_w{i}"
        initializers.append(numpy_helper.from_array(rng.standard_normal((256, 256)).astype(np.float32) * 0.05, weight))
        nodes.append(helper.make_node("MatMul", [state, weight], [f"heavy_m{i}"]))
        nodes.append(helper.make_node("Tanh", [f"heavy_m{i}"], [f"heavy_s{i}"]))
        state = f"heavy_s{i}"
    initializers.append(numpy_helper.from_array(np.array(0.0, dtype=np.float32), "heavy_zero"))
    nodes.append(helper.make_node("ReduceSum", [state], ["heavy_sum"], keepdims=0))
    nodes.append(helper.make_node("Mul", ["heavy_sum", "heavy_zero"], ["heavy_nothing"]))
    nodes.append(helper.make_node("Add", [anchor, "heavy_nothing"], ["heavy_anchor"]))
    return "heavy_anchor"


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 7
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def read_recording(path):
    with wave.open(path, "rb") as recording:
        assert recording.getsampwidth() == 2 and recording.getnchannels() == 1
        frames = recording.readframes(recording.getnframes())
        rate = recording.getframerate()
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768.0
    return samples, rate


def piper(directory, recording, heavy):
    os.makedirs(directory, exist_ok=True)
    symbols = ["_", "^", "$"] + [s for s in IPA]
    write_tokens(os.path.join(directory, "tokens.txt"), symbols)
    nodes, initializers = [], []
    inputs = [helper.make_tensor_value_info("input", TensorProto.INT64, [1, "n"]),
              helper.make_tensor_value_info("input_lengths", TensorProto.INT64, [1]),
              helper.make_tensor_value_info("scales", TensorProto.FLOAT, [3])]
    if recording:
        samples, rate = read_recording(recording)
        initializers.append(numpy_helper.from_array(samples.reshape(1, 1, -1), "recorded"))
        nodes.append(helper.make_node("Identity", ["recorded"], ["wave"]))
    else:
        rate = 22050
        initializers += [numpy_helper.from_array(np.array([1], dtype=np.int64), "one_index"),
                         numpy_helper.from_array(np.array(256.0, dtype=np.float32), "hop"),
                         numpy_helper.from_array(np.array(0.0, dtype=np.float32), "start"),
                         numpy_helper.from_array(np.array(1.0, dtype=np.float32), "step"),
                         numpy_helper.from_array(np.array(2 * math.pi * 440 / rate, dtype=np.float32), "omega"),
                         numpy_helper.from_array(np.array(0.5, dtype=np.float32), "amplitude"),
                         numpy_helper.from_array(np.array([1, 1, -1], dtype=np.int64), "wave_shape")]
        nodes += [helper.make_node("Shape", ["input"], ["input_shape"]),
                  helper.make_node("Gather", ["input_shape", "one_index"], ["count"]),
                  helper.make_node("Cast", ["count"], ["count_float"], to=TensorProto.FLOAT),
                  helper.make_node("Mul", ["count_float", "hop"], ["length_vector"]),
                  helper.make_node("Squeeze", ["length_vector"], ["length"]),
                  helper.make_node("Range", ["start", "length", "step"], ["t"]),
                  helper.make_node("Mul", ["t", "omega"], ["phase"]),
                  helper.make_node("Sin", ["phase"], ["sine"]),
                  helper.make_node("Mul", ["sine", "amplitude"], ["scaled"]),
                  helper.make_node("Reshape", ["scaled", "wave_shape"], ["wave"])]
    anchor = heavy_layers(nodes, initializers, "wave", heavy)
    nodes.append(helper.make_node("Identity", [anchor], ["output"]))
    outputs = [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1, "t"])]
    graph = helper.make_graph(nodes, "piper", inputs, outputs, initializers)
    save(graph, os.path.join(directory, "model.onnx"),
         {"model_type": "vits", "comment": "piper", "language": "English", "voice": "en-us", "has_espeak": 1,
          "n_speakers": 1, "sample_rate": rate, "add_blank": 0})
    with open(os.path.join(directory, "model.onnx.json"), "w", encoding="utf-8") as out:
        out.write('{"audio": {"sample_rate": %d}, "espeak": {"voice": "en-us"}}\n' % rate)


def kokoro(directory, speakers, heavy):
    os.makedirs(directory, exist_ok=True)
    style_length, style_width = 510, 4
    symbols = ["$"] + [s for s in IPA]
    write_tokens(os.path.join(directory, "tokens.txt"), symbols)
    voices = np.zeros((speakers, style_length, style_width), dtype=np.float32)
    for speaker in range(speakers):
        voices[speaker, :, :] = speaker / 100.0
    voices.tofile(os.path.join(directory, "voices.bin"))
    for name in ("lexicon-us-en.txt", "lexicon-gb-en.txt"):
        with open(os.path.join(directory, name), "w", encoding="utf-8") as out:
            out.write("hello həlˈO\nthere ðˈɛɹ\n")
    nodes, initializers = [], []
    inputs = [helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n"]),
              helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, style_width]),
              helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1])]
    tone = (0.5 * np.sin(2 * math.pi * 440 * np.arange(KOKORO_TONE) / 24000)).astype(np.float32)
    initializers += [numpy_helper.from_array(tone, "tone"),
                     numpy_helper.from_array(np.array(1000.0, dtype=np.float32), "thousand"),
                     numpy_helper.from_array(np.array([-1], dtype=np.int64), "flat"),
                     numpy_helper.from_array(np.array([0], dtype=np.int64), "zero_index")]
    nodes += [helper.make_node("Cast", ["tokens"], ["token_floats"], to=TensorProto.FLOAT),
              helper.make_node("Div", ["token_floats", "thousand"], ["scaled_tokens"]),
              helper.make_node("Reshape", ["scaled_tokens", "flat"], ["token_part"]),
              helper.make_node("Reshape", ["style", "flat"], ["style_flat"]),
              helper.make_node("Gather", ["style_flat", "zero_index"], ["style_part"]),
              helper.make_node("Concat", ["tone", "token_part", "style_part", "speed"], ["encoded"], axis=0)]
    anchor = heavy_layers(nodes, initializers, "encoded", heavy)
    nodes.append(helper.make_node("Identity", [anchor], ["audio"]))
    outputs = [helper.make_tensor_value_info("audio", TensorProto.FLOAT, ["t"])]
    graph = helper.make_graph(nodes, "kokoro", inputs, outputs, initializers)
    save(graph, os.path.join(directory, "model.onnx"),
         {"model_type": "kokoro", "language": "English", "voice": "en-us", "has_espeak": 1, "version": 2,
          "n_speakers": speakers, "sample_rate": 24000, "style_dim": f"{style_length},1,{style_width}"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["piper", "kokoro"])
    parser.add_argument("directory")
    parser.add_argument("--recording")
    parser.add_argument("--speakers", type=int, default=54)
    parser.add_argument("--heavy", type=int, default=0)
    args = parser.parse_args()
    if args.kind == "piper":
        piper(args.directory, args.recording, args.heavy)
    else:
        kokoro(args.directory, args.speakers, args.heavy)


if __name__ == "__main__":
    sys.exit(main())
