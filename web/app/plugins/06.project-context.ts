import { useCurrentProjectId } from '~/composables/useCurrentProjectId'
import { projectIdFromPath } from '~/utils/project-context'

export default defineNuxtPlugin({
  name: 'project-context',
  setup() {
    const router = useRouter()
    const projectId = useCurrentProjectId()
    router.afterEach((to, _from, failure) => {
      if (!failure) projectId.value = projectIdFromPath(to.path)
    })
    projectId.value = projectIdFromPath(router.currentRoute.value.path)
  },
})
