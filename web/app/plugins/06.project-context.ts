import { useNavigationStore } from '~/stores/navigation'
import { projectIdFromPath } from '~/utils/project-context'

export default defineNuxtPlugin({
  name: 'project-context',
  setup() {
    const router = useRouter()
    const navigation = useNavigationStore()
    const follow = (path: string) => {
      const projectId = projectIdFromPath(path)
      if (projectId) navigation.setProjectContext(projectId)
      else navigation.clearProjectContext()
    }
    router.afterEach((to, _from, failure) => {
      if (!failure) follow(to.path)
    })
    follow(router.currentRoute.value.path)
  },
})
