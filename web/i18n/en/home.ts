// The home page, the thread without a project, the conversation drawer and a thread's pace, effort and focus.
export default {
  focus: {
    project: 'Project',
    wholeProject: 'Whole project',
    newSpecification: 'New specification',
    existing: {
      specification: 'Existing specification',
      milestone: 'Existing milestone',
      task: 'Existing task',
      insight: 'Existing insight',
    },
    tests: 'Tests (advisory)',
    kindWords: {
      target: 'A target',
      phase: 'A phase',
      step: 'A step',
      suggestion: 'A suggestion',
    },
    thisItem: 'This item',
    setByAgent: '{name}, set by the agent',
    notice: 'Focus: {title}',
  },
  effort: {
    notice: 'Effort: {label}, set by the agent',
    low: 'Low',
    medium: 'Medium',
    high: 'High',
  },
  pace: {
    saveFailed: 'The mode could not be saved for this thread.',
    saveFailedWhy: 'The mode could not be saved for this thread: {why}',
    confirmAutoTitle: 'Switch to Do it while the target runs?',
    confirmAutoText: 'From its next step the agent goes on by itself within the budget and asks only for real decisions.',
    confirmAuto: 'Do it',
  },
  undo: 'Undo',
}
