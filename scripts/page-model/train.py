#!/usr/bin/python3
"""Trains the page model and writes it as Resources/page-model.onnx.

    scripts/page-model/train.py DATA [--minutes M] [--out FILE]

DATA is a folder MakePageTrainingSet wrote (photos.u8, masks.u8). The model
sees a photo of 128 x 128 pixels (R, G, B from 0 to 1) and gives for each
pixel how likely it lies on the page (a sigmoid). It is a small U-shaped
network: four halvings take in the whole photo (a page is told from a slip
beside it by what surrounds both), and each doubling back joins the detail
of its own scale so the page's sides stay sharp.

Training runs for M minutes (40 by default) on the CPU, from a fixed seed,
on the photos varied further as they are drawn: turned and mirrored, cut to
a part (so pages run off the photo), their light, colour, contrast,
sharpness and noise changed, so that the model learns the page's outline
rather than the made-up photos' few colours. The last twentieth of DATA is
kept back to report on. Needs python3-torch and python3-onnx (Debian).
"""

import argparse
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

SIDE = 128


def conv(cin, cout, stride=1):
    return nn.Sequential(
        nn.Conv2d(cin, cout, 3, stride=stride, padding=1, bias=False),
        nn.BatchNorm2d(cout),
        nn.ReLU(inplace=True),
    )


class PageNet(nn.Module):
    def __init__(self, widths=(16, 24, 32, 48, 64)):
        super().__init__()
        # The first step halves at once: the page's outline needs the
        # photo's breadth far more than its finest detail.
        self.stem = conv(3, widths[0], stride=2)
        self.down = nn.ModuleList()
        cin = widths[0]
        for w in widths:
            self.down.append(nn.Sequential(conv(cin, w), conv(w, w)) if w != widths[0] else conv(cin, w))
            cin = w
        self.up = nn.ModuleList()
        for w in reversed(widths[:-1]):
            self.up.append(conv(cin + w, w))
            cin = w
        self.out = nn.Conv2d(cin, 1, 3, padding=1)

    def forward(self, x):
        x = self.stem(x)
        skips = []
        for i, b in enumerate(self.down):
            if i > 0:
                x = F.max_pool2d(x, 2)
            x = b(x)
            skips.append(x)
        for b, skip in zip(self.up, reversed(skips[:-1])):
            x = F.interpolate(x, scale_factor=2.0, mode="nearest")
            x = b(torch.cat([x, skip], 1))
        x = F.interpolate(self.out(x), scale_factor=2.0, mode="bilinear", align_corners=False)
        return torch.sigmoid(x)


def load(folder):
    photos = np.fromfile(os.path.join(folder, "photos.u8"), np.uint8).reshape(-1, SIDE, SIDE, 3)
    masks = np.fromfile(os.path.join(folder, "masks.u8"), np.uint8).reshape(-1, 1, SIDE, SIDE)
    if len(photos) != len(masks) or len(photos) < 20:
        sys.exit(f"{folder}: photos and masks do not match, or fewer than 20")
    return torch.from_numpy(photos).permute(0, 3, 1, 2).contiguous(), torch.from_numpy(masks)


def vary(x, m, g):
    """A batch (x 0..1 floats, m masks) varied at random, with generator g."""
    n = x.shape[0]
    r = lambda *s: torch.rand(*s, generator=g)
    # A part of the photo, from all of it to half its side, at the same
    # aspect the model sees: pages run off and grow.
    if r(1).item() < 0.5:
        scale = 0.55 + 0.45 * r(n)
        cx = (1 - scale) * (2 * r(n) - 1)
        cy = (1 - scale) * (2 * r(n) - 1)
        theta = torch.zeros(n, 2, 3)
        theta[:, 0, 0] = scale
        theta[:, 1, 1] = scale * (0.85 + 0.3 * r(n))
        theta[:, 0, 2] = cx
        theta[:, 1, 2] = cy
        grid = F.affine_grid(theta, list(x.shape), align_corners=False)
        x = F.grid_sample(x, grid, mode="bilinear", padding_mode="border", align_corners=False)
        m = F.grid_sample(m, grid, mode="bilinear", padding_mode="zeros", align_corners=False)
    # Turned by quarters and mirrored: pages lie every way.
    k = int(r(1).item() * 4)
    x, m = torch.rot90(x, k, (2, 3)), torch.rot90(m, k, (2, 3))
    if r(1).item() < 0.5:
        x, m = torch.flip(x, (3,)), torch.flip(m, (3,))
    # Colours: the channels swapped (new desks), each one's gain, a grey
    # mix (washed-out photos), brightness, contrast and gamma.
    if r(1).item() < 0.3:
        x = x[:, torch.randperm(3, generator=g)]
    gain = 0.75 + 0.5 * r(n, 3, 1, 1)
    x = x * gain
    grey = x.mean(1, keepdim=True)
    mix = 0.5 * r(n, 1, 1, 1) * (r(n, 1, 1, 1) < 0.3)
    x = x * (1 - mix) + grey * mix
    contrast = 0.6 + 0.7 * r(n, 1, 1, 1)
    mean = x.mean((1, 2, 3), keepdim=True)
    x = (x - mean) * contrast + mean + 0.25 * (r(n, 1, 1, 1) - 0.5)
    x = x.clamp(0, 1) ** (0.6 + 0.9 * r(n, 1, 1, 1))
    # Light falling off across the photo.
    ys = torch.linspace(-0.5, 0.5, SIDE).view(1, 1, SIDE, 1)
    xs = torch.linspace(-0.5, 0.5, SIDE).view(1, 1, 1, SIDE)
    angle = 6.283 * r(n, 1, 1, 1)
    x = x * (1 - 0.5 * r(n, 1, 1, 1) * (torch.cos(angle) * xs + torch.sin(angle) * ys + 0.5))
    # Softness and noise.
    if r(1).item() < 0.4:
        s = 0.5 + 1.0 * r(1).item()
        t = torch.arange(-3, 4, dtype=torch.float32)
        k1 = torch.exp(-t * t / (2 * s * s))
        k1 = k1 / k1.sum()
        x = F.conv2d(F.pad(x, (3, 3, 0, 0), mode="replicate"), k1.view(1, 1, 1, 7).repeat(3, 1, 1, 1), groups=3)
        x = F.conv2d(F.pad(x, (0, 0, 3, 3), mode="replicate"), k1.view(1, 1, 7, 1).repeat(3, 1, 1, 1), groups=3)
    x = x + torch.randn(x.shape, generator=g) * (0.04 * r(n, 1, 1, 1))
    return x.clamp(0, 1), m


def loss_of(p, m):
    bce = F.binary_cross_entropy(p.clamp(1e-6, 1 - 1e-6), m)
    inter = (p * m).sum((1, 2, 3))
    dice = 1 - (2 * inter + 1) / (p.sum((1, 2, 3)) + m.sum((1, 2, 3)) + 1)
    return bce + dice.mean()


def iou(p, m):
    a, b = p > 0.5, m > 0.5
    both = (a & b).sum((1, 2, 3)).float()
    either = (a | b).sum((1, 2, 3)).float()
    return torch.where(either > 0, both / either.clamp(min=1), torch.ones_like(both))


def main():
    parser = argparse.ArgumentParser(description="Trains the page model.")
    parser.add_argument("data")
    parser.add_argument("--minutes", type=float, default=40)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "../../Resources/page-model.onnx"))
    parser.add_argument("--batch", type=int, default=32)
    args = parser.parse_args()

    torch.manual_seed(1)
    torch.set_num_threads(os.cpu_count() or 1)
    g = torch.Generator().manual_seed(1)
    photos, masks = load(args.data)
    held = max(1, len(photos) // 20)
    train_x, train_m = photos[:-held], masks[:-held]
    test_x = photos[-held:].float() / 255
    test_m = masks[-held:].float() / 255

    net = PageNet()
    print(f"{sum(p.numel() for p in net.parameters())} weights, {len(train_x)} photos to learn from, {held} kept back")
    opt = torch.optim.AdamW(net.parameters(), lr=3e-3, weight_decay=1e-4)
    start = time.time()
    budget = args.minutes * 60
    step = 0
    epoch = 0
    while time.time() - start < budget:
        net.train()
        order = torch.randperm(len(train_x), generator=g)
        total = 0.0
        for i in range(0, len(order) - args.batch + 1, args.batch):
            done = (time.time() - start) / budget
            if done >= 1:
                break
            for group in opt.param_groups:
                group["lr"] = 3e-3 * 0.5 * (1 + math.cos(math.pi * min(1.0, done)))
            pick = order[i:i + args.batch]
            x, m = vary(train_x[pick].float() / 255, train_m[pick].float() / 255, g)
            loss = loss_of(net(x), m)
            opt.zero_grad()
            loss.backward()
            opt.step()
            total += loss.item()
            step += 1
        epoch += 1
        net.eval()
        with torch.no_grad():
            scores = torch.cat([iou(net(test_x[j:j + 64]), test_m[j:j + 64]) for j in range(0, held, 64)])
        print(f"pass {epoch}: {step} steps, {time.time() - start:.0f} s, loss {total / max(1, len(order) // args.batch):.4f}, "
              f"kept-back overlap mean {scores.mean():.4f}, at least 0.9 on {(scores >= 0.9).float().mean() * 100:.1f}%",
              flush=True)

    net.eval()
    torch.onnx.export(net, torch.zeros(1, 3, SIDE, SIDE), args.out, input_names=["photo"], output_names=["page"],
                      opset_version=11, do_constant_folding=True)
    print(f"{args.out}: {os.path.getsize(args.out)} bytes")


if __name__ == "__main__":
    main()
