// Plan page benchmark: a plan of 2,000 steps in 200 phases and 20 targets, one target holding
// 1,000 steps, beside a plan of 100 steps, in the same run. In Node: the target list and the big
// target's phases built from the lists. In Chromium against the reference service: choosing the big
// target until its steps are painted, and "Mark done" until the step's mark changes (p95).
// Prints name=value lines, medians of 3 runs. Run with `scripts/bench plan-page` (needs the built
// interface: QUORBITAL_WEB_DIST, else web/.output/public).
import { startReferenceService } from '../tests/e2e/browser/harness/devservice.js';
import { assertBuiltInterface, signInAsNewUser, webDist } from '../tests/e2e/browser/harness/interface.js';
import { serveStaticDirectory } from '../tests/e2e/browser/harness/static_server.js';
import { importWebModule } from './lib/web-module.mjs';
import { median, nowUs, percentile } from './lib/stats.mjs';

const runs = 3;
const buildRepeats = 200;
const marks = 5;
const bigProject = 'project-demo-personal';
const smallProject = 'project-plan-small';

// Targets with their phases and step counts: 20 targets of 200 phases; target 1 holds 1,000 steps.
function bigShape() {
  const targets = [{ id: 'big-target', title: 'Big target', phases: Array.from({ length: 10 }, () => 100) }];
  let left = 1000;
  for (let index = 1; index < 20; index += 1) {
    const phases = Array.from({ length: 10 }, (_, phase) => (index === 19 && phase === 9 ? left : Math.floor(1000 / 190)));
    left -= phases.reduce((sum, count) => sum + count, 0);
    targets.push({ id: `target-${index}`, title: `Target ${index}`, phases });
  }
  return targets;
}

function smallShape() {
  return [
    { id: 'big-target', title: 'Big target', phases: [50, 30] },
    { id: 'target-1', title: 'Target 1', phases: [20] },
  ];
}

const statusCycle = ['todo', 'in_progress', 'done', 'review', 'backlog'];

// The three lists as the service would answer them.
function planLists(shape) {
  const specifications = [];
  const milestones = [];
  const tasks = [];
  let stamp = Date.parse('2026-01-01T00:00:00Z');
  const time = () => new Date(stamp++).toISOString();
  for (const target of shape) {
    specifications.push({ id: target.id, title: target.title, status: 'draft', createdAt: time() });
    target.phases.forEach((count, order) => {
      const milestoneId = `${target.id}-phase-${order + 1}`;
      milestones.push({ id: milestoneId, specificationId: target.id, title: `Phase ${order + 1}`, order: order + 1 });
      for (let index = 0; index < count; index += 1) {
        tasks.push({ id: `${milestoneId}-step-${index + 1}`, title: `Step ${index + 1}`, status: statusCycle[index % statusCycle.length], milestoneId, createdAt: time() });
      }
    });
  }
  const runs = [{ id: 'run-1', targetType: 'milestone', targetId: milestones[1].id, state: 'running', createdAt: time() }];
  return { specifications, milestones, tasks, runs };
}

async function nodeFigures() {
  const helpers = await importWebModule(`
    export { planTargets, targetPhases } from './app/utils/plan-helpers'
    export { translateEnglish } from './i18n/translate'
  `, 'plan-helpers');
  const build = ({ specifications, milestones, tasks, runs: planRuns }) => {
    const started = nowUs();
    for (let repeat = 0; repeat < buildRepeats; repeat += 1) {
      helpers.planTargets(specifications, milestones, tasks, planRuns, helpers.translateEnglish);
      helpers.targetPhases('big-target', specifications, milestones, tasks, planRuns, helpers.translateEnglish);
    }
    return (nowUs() - started) / buildRepeats / 1000;
  };
  const big = planLists(bigShape());
  const small = planLists(smallShape());
  const figures = { big: [], small: [] };
  build(big);
  build(small);
  for (let run = 0; run < runs; run += 1) {
    figures.big.push(build(big));
    figures.small.push(build(small));
  }
  return { big: median(figures.big), small: median(figures.small) };
}

function fixtureOf(projectId, shape) {
  return {
    projectId,
    specifications: shape.map((target) => ({
      id: `${projectId}-${target.id}`, title: target.title,
      phases: target.phases.map((count, order) => ({ id: `${projectId}-${target.id}-phase-${order + 1}`, title: `Phase ${order + 1}`, steps: count })),
    })),
  };
}

// From another target to the big one, until its steps are painted; timed inside the page.
function timeNavigation(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const option = [...document.querySelectorAll('[data-testid=plan-target]')].find((element) => element.textContent.includes('Big target'));
    if (!option) throw new Error('no big target in the list');
    const painted = () => document.querySelector('[data-testid=plan-target-detail] h1')?.textContent.includes('Big target')
      && document.querySelectorAll('[data-testid=plan-step]').length > 0;
    const started = performance.now();
    option.click();
    while (!painted()) {
      await frame();
      if (performance.now() - started > 20_000) throw new Error('the big target never showed');
    }
    await frame();
    return performance.now() - started;
  });
}

// One "Mark done" on the first step still to do: the menu opened by a real click, then the item's
// click until the step's mark reads done, timed inside the page.
async function timeMarkDone(page) {
  const row = page.locator('[data-testid=plan-step][data-status=todo]').first();
  const stepId = await row.getAttribute('data-step-id');
  await row.getByRole('button', { name: /^More for / }).click();
  await page.getByRole('menuitem', { name: 'Mark done' }).waitFor();
  return page.evaluate(async (id) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const item = [...document.querySelectorAll('[role=menuitem]')].find((element) => element.textContent.includes('Mark done'));
    const done = () => document.querySelector(`[data-step-id="${CSS.escape(id)}"] [data-state=done]`);
    const started = performance.now();
    item.click();
    while (!done()) {
      await frame();
      if (performance.now() - started > 10_000) throw new Error('the step never showed done');
    }
    return performance.now() - started;
  }, stepId).then((ms) => ({ ms, stepId }));
}

// Opens the marked steps again, so every run marks the same steps.
async function openAgain(service, token, stepIds) {
  for (const id of stepIds) {
    for (const status of ['in_progress', 'todo']) {
      const answer = await fetch(`${service.endpoint}/tasks/${encodeURIComponent(id)}/status`, {
        method: 'PATCH', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ status }),
      });
      if (!answer.ok) throw new Error(`step ${id} could not be opened again: ${answer.status}`);
    }
  }
}

async function browserFigures(server, service) {
  await service.fixture('seed', { projects: [{ id: smallProject, name: 'Small plan' }] });
  await service.fixture('plan', fixtureOf(bigProject, bigShape()));
  await service.fixture('plan', fixtureOf(smallProject, smallShape()));
  const figures = { navigateBig: [], navigateSmall: [], markBig: [], markSmall: [] };
  const { browser, page, token } = await signInAsNewUser(server, service, { path: `/v2/projects/${bigProject}/plan`, viewport: { width: 1280, height: 800 } });
  await page.bringToFront();
  try {
    for (const [projectId, navigate, mark] of [[bigProject, figures.navigateBig, figures.markBig], [smallProject, figures.navigateSmall, figures.markSmall]]) {
      for (let run = 0; run < runs; run += 1) {
        await page.goto(`${server.origin}/v2/projects/${projectId}/plan?target=${projectId}-target-1`);
        await page.locator('[data-testid=plan-step]').first().waitFor({ timeout: 30_000 });
        navigate.push(await timeNavigation(page));
        const samples = [];
        for (let index = 0; index < marks; index += 1) samples.push(await timeMarkDone(page));
        mark.push(percentile(samples.map((sample) => sample.ms), 0.95));
        await openAgain(service, token, samples.map((sample) => sample.stepId));
      }
    }
  } finally {
    await browser.close();
  }
  return Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
}

assertBuiltInterface();
const node = await nodeFigures();
const server = await serveStaticDirectory(webDist);
const service = await startReferenceService();
let painted;
try {
  painted = await browserFigures(server, service);
} finally {
  await service.stop();
  await server.close();
}

console.log(`plan_build_ms_2000_steps=${node.big.toFixed(3)}`);
console.log(`plan_build_ms_100_steps=${node.small.toFixed(3)}`);
console.log(`plan_build_ratio=${(node.big / node.small).toFixed(2)}`);
console.log(`navigate_big_target_ms=${painted.navigateBig.toFixed(1)}`);
console.log(`navigate_small_target_ms=${painted.navigateSmall.toFixed(1)}`);
console.log(`mark_done_p95_ms_2000_steps=${painted.markBig.toFixed(1)}`);
console.log(`mark_done_p95_ms_100_steps=${painted.markSmall.toFixed(1)}`);
console.log(`mark_done_p95_ratio=${(painted.markBig / painted.markSmall).toFixed(2)}`);
